/*
 * Sizes an image in printer pixels so that it prints at its physical size on screen, then splits
 * it into pages, each paired with the image-pixel rectangle it shows. Screen pixels per inch come
 * from the resolution over the size in millimetres, times inches per millimetre. Image inches
 * times printer pixels per inch give printer pixels.
 */
#include "view/print_tiling.h"

#include <cmath>

PrintTiling ComputePrintTiling(double W, double H, const PrintDevice& printer, const ScreenDevice& screen)
{
    PrintTiling t;
    const double e = printer.horzRes, f = printer.vertRes;
    const double gx = printer.logPixelsX, gy = printer.logPixelsY;
    const double px = screen.horzRes / (screen.horzSizeMm * 0.03937007874015748);
    const double py = screen.vertRes / (screen.vertSizeMm * 0.03937007874015748);
    const double u = W / px * gx;
    const double w = H / py * gy;
    // The negated test also rejects NaN; the tiling then stays empty, with zero pages.
    if (!(e > 0 && f > 0 && u > 0 && w > 0))
        return t;
    // For example, u 2500 and e 1000 give three pages across, the last spanning 1970 to 2500.
    t.pagesAcross = static_cast<int>(std::ceil(u / e));
    t.pagesDown = static_cast<int>(std::ceil(w / f));
    const double cx = W / u, cy = H / w;
    auto trunc = [](double v) { return static_cast<std::int32_t>(v); };
    for (int i = 0; i < t.pagesDown; ++i) {
        for (int j = 0; j < t.pagesAcross; ++j) {
            gdi::RECT tr, sr;
            tr.left = j == 0 ? 0 : trunc(e * j - 30);
            tr.top = i == 0 ? 0 : trunc(f * i - 30);
            tr.right = u > e * (j + 1) ? trunc(e * (j + 1)) : trunc(u);
            tr.bottom = w > f * (i + 1) ? trunc(f * (i + 1)) : trunc(w);
            sr.left = j == 0 ? 0 : trunc((e * j - 30) * cx);
            sr.top = i == 0 ? 0 : trunc((f * i - 30) * cy);
            sr.right = u > e * (j + 1) ? trunc(e * (j + 1) * cx) : trunc(W);
            sr.bottom = w > f * (i + 1) ? trunc(f * (i + 1) * cy) : trunc(H);
            t.target.push_back(tr);
            t.source.push_back(sr);
        }
    }
    return t;
}
