// SPDX-License-Identifier: Apache-2.0
// Decodes a PNG file to RGBA pixels.
#ifndef VORNPLOT_TESTS_PNG_IMAGE_H
#define VORNPLOT_TESTS_PNG_IMAGE_H

#include <cstdint>
#include <string>
#include <vector>

struct PngImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint32_t> pixels;  // RGBA, one value per pixel, row by row
};

// False with libpng's reason in error when the file is not a valid PNG.
bool ReadPng(const std::string& path, PngImage& image, std::string& error);

#endif
