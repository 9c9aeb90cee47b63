// SPDX-License-Identifier: Apache-2.0
#include "PngImage.h"

#include <png.h>

// Decodes a PNG through libpng's simplified API: the first call reads the header, which gives the
// size for the pixel buffer, and the second fills that buffer.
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
    // One 32-bit value holds the four RGBA bytes of a pixel, so rows are packed without padding.
    image.pixels.assign(static_cast<std::size_t>(png.width) * png.height, 0);
    if (png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr) == 0) {
        error = png.message;
        png_image_free(&png);
        return false;
    }
    return true;
}
