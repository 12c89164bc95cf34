#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// A small GIF89a writer for pictures drawn in code: four palette colours, every frame the
// whole picture, looping for ever. Used by the sandbox's advert and by the tests' images.
namespace zelmoro::sandbox {

struct GifFrame {
    // Palette indices (0 to 3), row by row, width × height of them.
    std::vector<std::uint8_t> pixels;
    // Hundredths of a second; 0 writes no delay.
    int delay_cs = 0;
};

// Red, green and blue of the four palette colours, in order.
using GifPalette = std::array<std::uint8_t, 12>;

std::string looping_gif(int width, int height, const GifPalette& palette,
                        const std::vector<GifFrame>& frames);

}  // namespace zelmoro::sandbox
