// Kapsel - the program's own artwork: icons and tool-bar images, drawn in code.
#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>

namespace res {

constexpr int kToolImageSize = 20;
constexpr int kToolImageCount = 11;

// Tool-bar image n (0..10) of the hot set (bitmap 177, magenta keyed) or the
// normal set (bitmap 179, white keyed), with the key colour made transparent.
QPixmap ToolbarImage(int n, bool hot);
// The key-coloured bitmap itself, as the image lists take it.
QImage ToolbarBitmap(bool hot);

// The countdown's camera pictures, 227 x 173: 0 self-timer lamp lit,
// 1 flash firing, 2 lamp dark.
QImage CameraPicture(int state);

// Icon 128 (the program) and 129 (an image document), at the given size.
QImage ProgramIconImage(int id, int size);
QIcon ProgramIcon(int id);

} // namespace res
