// SPDX-License-Identifier: Apache-2.0
// Decodes a PNG file to RGBA pixels.
#ifndef VORNPLOT_TESTS_PNG_IMAGE_H
#define VORNPLOT_TESTS_PNG_IMAGE_H

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

struct PngImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint32_t> pixels;  // RGBA, one value per pixel, row by row
};

// False with libpng's reason in error when the file is not a valid PNG.
bool ReadPng(const std::string& path, PngImage& image, std::string& error);

// The columns from the leftmost to the rightmost pixel of about the colour rgb (0xRRGGBB, each part
// within 40): an antialiased edge's lighter pixels do not count. first > last when no pixel has it.
struct ColumnSpan {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
};
ColumnSpan ColumnsOfColour(const PngImage& image, std::uint32_t rgb);

#endif
