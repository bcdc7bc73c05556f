/*
 * Small but complete document files of the formats that the image-printing
 * emulation takes, written from their formats: a 1x1 image in each of
 * JPEG, TIFF, PNG and PCX, and a one-page PDF.
 */
#ifndef TESTS_BUILDERS_IMAGE_FILES_H
#define TESTS_BUILDERS_IMAGE_FILES_H

#include <string>

namespace images {

std::string jpeg_file();                 /* baseline, one 8x8 grey block */
std::string tiff_file(bool big_endian);  /* bilevel, uncompressed */
std::string png_file();                  /* 1x1 RGB, stored deflate */
std::string pcx_file();                  /* version 5, 8 bits, RLE */
std::string pdf_file();                  /* one empty page */

} // namespace images

#endif
