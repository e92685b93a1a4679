/*
 * Moves pixels between the program's 32-bit device bitmaps, whose top byte is 0, and QImage's
 * Format_RGB32, which expects that byte to be 0xFF. MakeOpaque and OpaqueImage set the byte on the
 * way out, and BitmapFromImage clears it on the way in. ClipboardImage decodes the clipboard's
 * picture with the bitmap size limit instead of the toolkit's default.
 */
#include "platform/paint_image.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeData>
#include <cstdint>
#include <cstring>

namespace platform {

void MakeOpaque(gdi::Bitmap& bitmap)
{
    // Only 32-bit rows can be read as one uint32 per pixel, so any other depth is left untouched.
    if (bitmap.BitsPerPixel() != 32)
        return;
    for (int y = 0; y < bitmap.Height(); ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(bitmap.Row(y));
        for (int x = 0; x < bitmap.Width(); ++x)
            row[x] |= 0xFF000000u;
    }
}

QImage OpaqueImage(const gdi::Bitmap& bitmap, const gdi::RECT& part)
{
    gdi::RECT r{};
    // The requested part is clipped to the bitmap first; for example, a part {-10, 0, 50, 20} on a
    // 40x30 bitmap becomes {0, 0, 40, 20}. An empty intersection or a non-32-bit bitmap gives a
    // null image.
    if (bitmap.BitsPerPixel() != 32 || !gdi::IntersectRect(&r, part, gdi::RECT{0, 0, bitmap.Width(), bitmap.Height()}))
        return QImage();
    QImage image(r.Width(), r.Height(), QImage::Format_RGB32);
    // Allocation can fail for a large size and leave a null image, which is returned as it is.
    if (image.isNull())
        return image;
    for (int y = 0; y < r.Height(); ++y) {
        // Adding r.left starts each source row at the clipped part's first column.
        const auto* src = reinterpret_cast<const std::uint32_t*>(bitmap.Row(r.top + y)) + r.left;
        auto* dst = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        for (int x = 0; x < r.Width(); ++x)
            dst[x] = src[x] | 0xFF000000u;
    }
    return image;
}

gdi::BitmapPtr BitmapFromImage(const QImage& image)
{
    if (image.isNull())
        return nullptr;
    // Converting any format first (indexed, ARGB and so on) gives 0xFFRRGGBB pixels, so the loop
    // below only has to clear the top byte.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    gdi::BitmapPtr bitmap = gdi::Bitmap::Create(rgb.width(), rgb.height(), 32, false);
    if (!bitmap)
        return nullptr;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* src = reinterpret_cast<const std::uint32_t*>(rgb.constScanLine(y));
        auto* dst = reinterpret_cast<std::uint32_t*>(bitmap->Row(y));
        for (int x = 0; x < rgb.width(); ++x)
            dst[x] = src[x] & 0x00FFFFFFu;
    }
    return bitmap;
}

QImage ClipboardImage()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasImage())
        return QImage();
    // Encoded pictures (what another program offers) are decoded here, with
    // the limit that files have; the toolkit's own conversion refuses
    // anything over 128 MB of pixels.
    for (const QString& format : data->formats()) {
        // Formats are tried in the order offered, and the first one that decodes wins; a format
        // that fails falls through to the next.
        if (!format.startsWith(QLatin1String("image/")))
            continue;
        QByteArray bytes = data->data(format);
        if (bytes.isEmpty())
            continue;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        // QImageReader's allocation limit is in megabytes, so the byte limit is shifted right by
        // 20.
        reader.setAllocationLimit(static_cast<int>(gdi::kMaxBitmapBytes >> 20));
        QImage image = reader.read();
        if (!image.isNull())
            return image;
    }
    // An image of this process (no encoding in between).
    return qvariant_cast<QImage>(data->imageData());
}

} // namespace platform
