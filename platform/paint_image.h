// Kapsel - device pixels (0x00RRGGBB) to and from QImage. The unused byte is
// 0, which Format_RGB32 takes for granted to be 0xFF: on an X11 window the
// byte is ignored, but Wayland surfaces are premultiplied ARGB (and printers
// and the clipboard's encoders may read it as alpha), where 0 makes every
// pixel transparent and the compositor adds what lies below.
#pragma once

#include <QImage>

#include "platform/gdi/gdi.h"

namespace platform {

// Sets the unused byte of every pixel of a 32-bit bitmap to 0xFF, for a
// buffer that is only painted (the image view's).
void MakeOpaque(gdi::Bitmap& bitmap);
// An opaque copy of part of a 32-bit bitmap (clipped to it).
QImage OpaqueImage(const gdi::Bitmap& bitmap, const gdi::RECT& part);
// A 32-bit bitmap of an image's colours (alpha dropped); null for a null
// image or one too large.
gdi::BitmapPtr BitmapFromImage(const QImage& image);

// The image on the clipboard, read within the program's own limits (a
// picture of up to 1 GB, as files are) rather than the toolkit's smaller
// default; null when there is none or it cannot be read.
QImage ClipboardImage();

} // namespace platform
