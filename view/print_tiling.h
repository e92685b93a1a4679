// Kapsel - how the display image is tiled over printed pages so that it
// prints at the physical size it has on the screen.
#pragma once

#include <vector>

#include "platform/gdi/gdi.h"

struct PrintDevice {
    int horzRes = 0, vertRes = 0;       // page size in printer pixels
    int logPixelsX = 0, logPixelsY = 0; // printer pixels per inch
};
struct ScreenDevice {
    double horzSizeMm = 0, vertSizeMm = 0; // physical size
    int horzRes = 0, vertRes = 0;          // pixels
};

struct PrintTiling {
    int pagesAcross = 0;
    int pagesDown = 0;
    std::vector<gdi::RECT> source; // per page, in image pixels
    std::vector<gdi::RECT> target; // per page, in printer pixels
    [[nodiscard]] int Pages() const { return pagesAcross * pagesDown; }
};

// Pages row by row; every page after the first in its row or column starts
// 30 printer pixels before the page boundary.
PrintTiling ComputePrintTiling(double imageWidth, double imageHeight, const PrintDevice& printer,
                               const ScreenDevice& screen);
