// Kapsel - the desktop of a wlroots compositor (sway, Hyprland, river, labwc,
// Wayfire) read through its screen-copy protocol. A connection of its own, so
// that it serves the program, tests and benchmarks alike. Qt-free.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"

namespace platform::wayland {

// One output of the desktop.
struct Output {
    std::string name;
    // Its place in the compositor's layout, in logical pixels.
    gdi::RECT logical;
    // Its place in the composed desktop picture, in that picture's pixels.
    gdi::RECT device;
    // The output's own device pixels per logical pixel.
    double scale = 1.0;
};

// Where an output's pixels go in the composed picture: the layout's top-left
// corner is (0, 0) and every logical pixel is `scale` picture pixels, scale
// being the largest of the outputs' own (one output: exactly its pixels).
struct Layout {
    double scale = 1.0;
    gdi::RECT bounds;  // the layout's logical bounding box
    gdi::RECT desktop; // (0, 0, width, height) of the picture
};
Layout ComposeLayout(std::vector<Output>& outputs);
// A rectangle of the compositor's layout (logical) in the picture's pixels.
gdi::RECT ToPicture(const Layout& layout, const gdi::RECT& logical);

// Rows of a shared-memory frame into the device form (0x00RRGGBB), for the
// wl_shm formats compositors hand out (8-8-8 in either order, with or without
// alpha, 10-10-10 and 5-6-5). False for any other format.
bool ConvertFrameRow(std::uint32_t format, const std::uint8_t* src, std::uint32_t* dst, int width);

// A frame of width x height in the output's own orientation turned into the
// layout's (wl_output transform 0-7), rows flipped first when y-inverted.
gdi::BitmapPtr OrientFrame(const gdi::Bitmap& frame, int transform, bool yInverted);

// A frame widened or narrowed to width x height by bilinear filtering (the
// way an output of a smaller scale joins a picture of a larger one); the
// same size gives a copy. Null for an empty size.
gdi::BitmapPtr ScaleSmooth(const gdi::Bitmap& frame, int width, int height);

// The outputs and what each shows, in its own device pixels.
struct DesktopFrames {
    std::vector<Output> outputs; // with their places in the composed picture
    std::vector<gdi::BitmapPtr> frames;
};
// The frames composed at their places in one 32-bit bitmap: an output of a
// smaller scale than the largest is scaled up smoothly, the rest is copied
// pixel for pixel (one output: its own frame). Null when there is nothing.
gdi::BitmapPtr ComposeDesktop(const DesktopFrames& desktop);

class ScreenCopy {
public:
    // Connects to $WAYLAND_DISPLAY (or the given name or path); null when no
    // compositor answers or it offers no screen copy.
    static std::unique_ptr<ScreenCopy> Open(const char* display = nullptr);
    ~ScreenCopy();
    ScreenCopy(const ScreenCopy&) = delete;
    ScreenCopy& operator=(const ScreenCopy&) = delete;

    // The outputs as the compositor has them now, with their places in the
    // composed picture.
    [[nodiscard]] std::vector<Output> Outputs();
    // Every output's frame, oriented as the layout has it; empty when an
    // output cannot be copied (or there is none).
    [[nodiscard]] DesktopFrames GrabOutputs();
    // Every output composed at its logical place into one 32-bit bitmap;
    // null when an output cannot be copied (or there is none).
    [[nodiscard]] gdi::BitmapPtr GrabDesktop() { return ComposeDesktop(GrabOutputs()); }

    struct State; // the connection and its objects

private:
    explicit ScreenCopy(std::unique_ptr<State> state);
    std::unique_ptr<State> m;
};

} // namespace platform::wayland
