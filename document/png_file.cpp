// Kapsel - PNG reading and writing on libpng.
#include "document/png_file.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "document/png_decode.h"
#include "document/png_encode.h"
#include "platform/file_io.h"

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const
    {
        if (f)
            std::fclose(f);
    }
};

void ErrorJump(png_structp png, png_const_charp)
{
    std::longjmp(png_jmpbuf(png), 1);
}
void Quiet(png_structp, png_const_charp) {}

} // namespace

bool LoadPngFile(const std::string& path, gdi::BitmapPtr& bitmap)
{
    fileio::UniqueFd fd = fileio::OpenRegularForRead(path);
    if (!fd)
        return false;
    // The kind screenshots are (8-bit RGB or RGBA, not interlaced, of a
    // bounded size): read whole and decoded at once; anything else streams
    // through libpng.
    struct stat fileInfo {};
    if (::fstat(fd.Get(), &fileInfo) == 0 && fileInfo.st_size > 0 &&
        static_cast<std::uint64_t>(fileInfo.st_size) <= png::kFastInflateLimit) {
        std::vector<std::uint8_t> file(static_cast<std::size_t>(fileInfo.st_size));
        if (!fileio::ReadAll(fd.Get(), file.data(), file.size()))
            return false;
        switch (png::DecodeFast(file.data(), file.size(), bitmap)) {
        case png::FastResult::Decoded:
            return true;
        case png::FastResult::Broken:
            return false;
        default:
            break;
        }
        if (::lseek(fd.Get(), 0, SEEK_SET) != 0)
            return false;
    }
    std::unique_ptr<std::FILE, FileCloser> f(::fdopen(fd.Get(), "rb"));
    if (!f)
        return false;
    fd.Release();
    png_byte sig[8];
    if (std::fread(sig, 1, 8, f.get()) != 8 || png_sig_cmp(sig, 0, 8) != 0)
        return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, ErrorJump, Quiet);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    // Everything filled in after the jump point lives on the heap, reached
    // through a pointer that does not change, so that a jump back finds it.
    struct State {
        gdi::BitmapPtr bm;
        std::vector<png_bytep> rows;
    };
    const std::unique_ptr<State> st = std::make_unique<State>();
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        return false;
    }
    png_init_io(png, f.get());
    png_set_sig_bytes(png, 8);
    png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF); // the size limit is checked below, on the product
    // Ancillary chunks (text, profiles) are read whole: a chunk that claims
    // gigabytes must not get them. The pixels stream and are not affected.
    png_set_chunk_malloc_max(png, 8u << 20);
    png_set_chunk_cache_max(png, 256);
    // Text, profiles and the like are not used here: skipped unread, so that
    // a chunk claiming gigabytes gets no buffer (libpng would allocate it
    // before finding the file too short).
    static const png_byte ignored[] = "tEXt\0zTXt\0iTXt\0iCCP\0eXIf\0sPLT\0pCAL\0sCAL\0tIME\0hIST\0";
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, ignored, static_cast<int>(sizeof ignored / 5));
    png_read_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    // The claimed size is checked before any image memory exists.
    if (w == 0 || h == 0 || !gdi::ProductWithin(std::int64_t{w} * 4, h, gdi::kMaxBitmapBytes))
        png_error(png, "too large");
    const int colour = png_get_color_type(png, info);
    if (png_get_bit_depth(png, info) == 16)
        png_set_strip_16(png);
    if (colour == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    if (png_get_bit_depth(png, info) < 8)
        png_set_expand(png);
    const bool alpha = (colour & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    png_set_bgr(png);
    if (!alpha)
        png_set_filler(png, 0, PNG_FILLER_AFTER); // 0x00RRGGBB as the device keeps it
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != static_cast<png_size_t>(w) * 4)
        png_error(png, "unexpected row size");
    st->bm = gdi::Bitmap::Create(static_cast<int>(w), static_cast<int>(h), 32, false);
    if (!st->bm)
        png_error(png, "no memory");
    st->rows.resize(h);
    for (png_uint_32 y = 0; y < h; ++y)
        st->rows[y] = st->bm->Row(static_cast<int>(y));
    png_read_image(png, st->rows.data());
    png_read_end(png, nullptr);
    if (alpha) {
        // Transparent parts show white, as on a sheet of paper: the stored
        // values blended with white as they are (no gamma), as viewers do.
        for (png_uint_32 y = 0; y < h; ++y) {
            std::uint8_t* p = st->rows[y];
            for (png_uint_32 x = 0; x < w; ++x, p += 4) {
                const unsigned a = p[3];
                for (int c = 0; c < 3; ++c)
                    p[c] = static_cast<std::uint8_t>(png::OverWhite(p[c], a));
                p[3] = 0;
            }
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    bitmap = std::move(st->bm);
    return true;
}

bool WritePngFd(int fd, const gdi::Bitmap& bitmap, int width, int height, int level,
                const std::vector<gdi::RECT>& shown)
{
    png::EncodeOptions options;
    options.level = level;
    options.shown = shown;
    return png::EncodeToFd(fd, bitmap, width, height, options);
}
