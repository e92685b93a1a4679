// Kapsel - libjpegbridge: JPEG to BMP and BMP to JPEG, with argument vectors
// in the style of a command line.
//   Conv_JpegToOther(4, {"jpgtobmp", "-bmp", in.jpg, out.bmp})
//   Conv_OtherToJpeg(5, {"bmptojpeg", "-quality", "95", in.bmp, out.jpg})
// Both return 0 when the output file was written whole; otherwise nonzero,
// and no output file is left behind. Corrupt input never ends the process.
#pragma once

#if defined(JPEGBRIDGE_BUILD)
#define JPEGBRIDGE_API __attribute__((visibility("default")))
#else
#define JPEGBRIDGE_API
#endif

extern "C" {
JPEGBRIDGE_API int Conv_JpegToOther(int argc, char** argv);
JPEGBRIDGE_API int Conv_OtherToJpeg(int argc, char** argv);
}
