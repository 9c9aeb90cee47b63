// SPDX-License-Identifier: Apache-2.0
#include "PngImage.h"

#include <png.h>

#include <algorithm>

// Decodes a PNG file through libpng's simplified API into 32-bit pixels, then lets a test ask
// which columns a colour covers, so ReadPng has to succeed before ColumnsOfColour scans its image.
bool ReadPng(const std::string& path, PngImage& image, std::string& error) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&png, path.c_str()) == 0) {
        error = png.message;
        return false;
    }
    png.format = PNG_FORMAT_RGBA;
    image.width = png.width;
    image.height = png.height;
    // One 32-bit value holds the four RGBA bytes of a pixel, so the buffer is the size libpng
    // fills with tightly packed rows (stride 0).
    image.pixels.assign(static_cast<std::size_t>(png.width) * png.height, 0);
    if (png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr) == 0) {
        error = png.message;
        png_image_free(&png);
        return false;
    }
    return true;
}

ColumnSpan ColumnsOfColour(const PngImage& image, std::uint32_t rgb) {
    // libpng's RGBA bytes in memory order: red in the lowest byte of each pixel.
    const auto near = [rgb](std::uint32_t pixel) {
        for (int part = 0; part < 3; ++part) {
            const auto have = static_cast<int>((pixel >> (8 * part)) & 0xFF);
            // For 0xC0182A, part 0 shifts by 16 and gives red, 0xC0. Alpha is not compared.
            const auto want = static_cast<int>((rgb >> (8 * (2 - part))) & 0xFF);
            if (std::abs(have - want) >= 40) return false;
        }
        return true;
    };
    // Starts inverted, so that the first match sets both ends.
    ColumnSpan span{image.width, 0};
    for (std::uint32_t y = 0; y < image.height; ++y) {
        for (std::uint32_t x = 0; x < image.width; ++x) {
            if (!near(image.pixels[static_cast<std::size_t>(y) * image.width + x])) continue;
            span.first = std::min(span.first, x);
            span.last = std::max(span.last, x);
        }
    }
    return span;
}
