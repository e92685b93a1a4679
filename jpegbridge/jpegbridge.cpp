// Kapsel - libjpegbridge on the IJG API of libjpeg-turbo.
#include "jpegbridge/jpegbridge.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <jpeglib.h>

#include "platform/file_io.h"
#include "raster/dib.h"

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const
    {
        if (f)
            std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// libjpeg's own error handler ends the process: errors jump back here instead.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

void ErrorExit(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

void SilentMessage(j_common_ptr) {}

// A failed conversion leaves no output file behind; a device written in
// place is of course not removed.
int Fail(const char* out, bool regular)
{
    if (out && regular)
        std::remove(out);
    return 1;
}

// Opens the input: regular files only, without blocking on a FIFO.
FilePtr OpenInput(const char* path)
{
    fileio::UniqueFd fd = fileio::OpenRegularForRead(path);
    if (!fd)
        return nullptr;
    FilePtr f(::fdopen(fd.Get(), "rb"));
    if (f)
        fd.Release();
    return f;
}

// Opens the output without following a link planted at its name.
FilePtr OpenOutput(const char* path, bool* regular)
{
    fileio::UniqueFd fd(::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666));
    struct stat st {};
    if (!fd || ::fstat(fd.Get(), &st) != 0)
        return nullptr;
    *regular = S_ISREG(st.st_mode);
    FilePtr f(::fdopen(fd.Get(), "wb"));
    if (f)
        fd.Release();
    return f;
}

// A picture larger than this is refused before anything is decoded, and
// libjpeg's own working memory (the coefficients of a progressive file) is
// capped, so that a small file claiming a huge image costs nothing.
constexpr long kMaxDecoderMemory = 512L << 20;
// Progressive files of thousands of scans are made to be slow, not seen.
constexpr int kMaxScans = 1000;

void LimitScans(j_common_ptr cinfo)
{
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->is_decompressor && d->input_scan_number > kMaxScans)
        cinfo->err->error_exit(cinfo);
}

void Put16(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v)
{
    Put16(p, v & 0xFFFF);
    Put16(p + 2, v >> 16);
}

// Corrupt data (libjpeg's warnings: a truncated file, bad Huffman codes)
// counts as an error: nothing made up is handed on as the picture.
void WarningIsError(j_common_ptr cinfo, int level)
{
    if (level < 0)
        ErrorExit(cinfo);
}

// Decodes the JPEG and writes it as a 24-bit BMP with its rows top-down
// (negative height), one row at a time, so that no image-sized buffer is
// needed. False on any error; the caller removes the output.
bool DecodeToBmp(std::FILE* in, std::FILE* out)
{
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = ErrorExit;
    err.pub.output_message = SilentMessage;
    err.pub.emit_message = WarningIsError;
    // Everything with a destructor lives from before the jump point on.
    std::vector<JSAMPLE> row, bgr;
    jpeg_progress_mgr progress{};
    progress.progress_monitor = LimitScans;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    cinfo.mem->max_memory_to_use = kMaxDecoderMemory;
    cinfo.progress = &progress;
    jpeg_stdio_src(&cinfo, in);
    jpeg_read_header(&cinfo, TRUE);
    // The size the header claims is checked before any image memory exists.
    const std::int64_t claimedWidth = cinfo.image_width, claimedHeight = cinfo.image_height;
    if (claimedWidth <= 0 || claimedHeight <= 0 ||
        !gdi::ProductWithin(claimedWidth * 4, claimedHeight, gdi::kMaxBitmapBytes)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
    jpeg_start_decompress(&cinfo);
    const int width = static_cast<int>(cinfo.output_width);
    const int height = static_cast<int>(cinfo.output_height);
    if (width <= 0 || height <= 0 || !gdi::ProductWithin(std::int64_t{width} * 4, height, gdi::kMaxBitmapBytes)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    const std::size_t rowBytes = static_cast<std::size_t>(((width * 24 + 31) & ~31) / 8);
    std::uint8_t header[54] = {'B', 'M'};
    Put32(header + 2, static_cast<std::uint32_t>(54 + rowBytes * static_cast<std::size_t>(height)));
    Put32(header + 10, 54);
    Put32(header + 14, 40);
    Put32(header + 18, static_cast<std::uint32_t>(width));
    Put32(header + 22, static_cast<std::uint32_t>(-height)); // rows top-down
    Put16(header + 26, 1);
    Put16(header + 28, 24);
    Put32(header + 34, static_cast<std::uint32_t>(rowBytes * static_cast<std::size_t>(height)));
    if (std::fwrite(header, 1, sizeof header, out) != sizeof header)
        ErrorExit(reinterpret_cast<j_common_ptr>(&cinfo));
    bgr.assign(rowBytes, 0);
    row.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(cinfo.output_components));
    // Adobe's CMYK JPEGs store inverted values.
    const bool inverted = cmyk && cinfo.saw_Adobe_marker;
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rows[1] = {cmyk ? row.data() : bgr.data()};
        if (jpeg_read_scanlines(&cinfo, rows, 1) != 1)
            ErrorExit(reinterpret_cast<j_common_ptr>(&cinfo));
        for (int x = 0; cmyk && x < width; ++x) {
            const JSAMPLE* p = row.data() + 4 * static_cast<std::size_t>(x);
            int c = p[0], m = p[1], yl = p[2], k = p[3];
            if (!inverted) {
                c = 255 - c;
                m = 255 - m;
                yl = 255 - yl;
                k = 255 - k;
            }
            bgr[3 * static_cast<std::size_t>(x) + 2] = static_cast<std::uint8_t>(c * k / 255);
            bgr[3 * static_cast<std::size_t>(x) + 1] = static_cast<std::uint8_t>(m * k / 255);
            bgr[3 * static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(yl * k / 255);
        }
        if (std::fwrite(bgr.data(), 1, rowBytes, out) != rowBytes)
            ErrorExit(reinterpret_cast<j_common_ptr>(&cinfo));
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

bool Encode(std::FILE* out, const gdi::Bitmap& bm, int quality)
{
    jpeg_compress_struct cinfo;
    ErrorManager err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = ErrorExit;
    err.pub.output_message = SilentMessage;
    std::vector<JSAMPLE> row(static_cast<std::size_t>(bm.Width()) * 3);
    const bool direct = bm.BitsPerPixel() == 32; // rows of blue, green, red, 0 go in as they are
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, out);
    cinfo.image_width = static_cast<JDIMENSION>(bm.Width());
    cinfo.image_height = static_cast<JDIMENSION>(bm.Height());
    cinfo.input_components = direct ? 4 : 3;
    cinfo.in_color_space = direct ? JCS_EXT_BGRX : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        const int y = static_cast<int>(cinfo.next_scanline);
        if (direct) {
            JSAMPROW rows[1] = {const_cast<JSAMPLE*>(bm.Row(y))};
            jpeg_write_scanlines(&cinfo, rows, 1);
            continue;
        }
        for (int x = 0; x < bm.Width(); ++x) {
            const std::uint32_t rgb = bm.GetRgb(x, y);
            row[3 * static_cast<std::size_t>(x)] = static_cast<JSAMPLE>(rgb >> 16);
            row[3 * static_cast<std::size_t>(x) + 1] = static_cast<JSAMPLE>(rgb >> 8);
            row[3 * static_cast<std::size_t>(x) + 2] = static_cast<JSAMPLE>(rgb);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

} // namespace

extern "C" int Conv_JpegToOther(int argc, char** argv)
{
    if (argc != 4 || !argv || !argv[2] || !argv[3] || std::strcmp(argv[1], "-bmp") != 0)
        return 2;
    const char* out = argv[3];
    FilePtr in = OpenInput(argv[2]);
    if (!in)
        return 3;
    bool regular = true;
    FilePtr f = OpenOutput(out, &regular);
    if (!f)
        return 4;
    const bool decoded = DecodeToBmp(in.get(), f.get());
    const bool closed = std::fclose(f.release()) == 0;
    if (!decoded || !closed)
        return Fail(out, regular);
    return 0;
}

extern "C" int Conv_OtherToJpeg(int argc, char** argv)
{
    if (argc != 5 || !argv || !argv[2] || !argv[3] || !argv[4] || std::strcmp(argv[1], "-quality") != 0)
        return 2;
    int quality = std::atoi(argv[2]);
    if (quality < 0)
        quality = 0;
    if (quality > 100)
        quality = 100;
    gdi::BitmapPtr bm;
    if (!raster::LoadBmpFile(argv[3], bm) || !bm)
        return 3;
    const char* out = argv[4];
    bool regular = true;
    FilePtr f = OpenOutput(out, &regular);
    if (!f)
        return 4;
    const bool encoded = Encode(f.get(), *bm, quality);
    const bool closed = std::fclose(f.release()) == 0;
    if (!encoded || !closed)
        return Fail(out, regular);
    return 0;
}
