/*
 * Builds a complete animated GIF in memory as a byte string. looping_gif writes the header,
 * palette and loop marker, then for each frame a delay, a full-size image descriptor and the pixel
 * data from _lzw_literals. The number of pixels is taken as given, so callers must supply width ×
 * height of them per frame.
 */
#include "gif_writer.hpp"

#include <algorithm>

namespace zelmoro::sandbox {

namespace {

void _put_u16_le(std::string& out, int value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

// LZW data for 8-bit literal codes only, with a clear code before the table would grow
// past 9-bit codes: larger than real compression, yet every decoder reads it.
std::string _lzw_literals(const std::vector<std::uint8_t>& pixels) {
    constexpr int CLEAR = 256;
    constexpr int END = 257;
    // The first literal after a clear adds no table entry and the other 249 take entries 258 to
    // 506, short of the 512 that would need 10-bit codes.
    constexpr int LITERALS_PER_CLEAR = 250;
    std::string bytes;
    std::uint32_t bits = 0;
    int bit_count = 0;
    const auto put = [&](int code) {
        // Codes are packed low bits first: CLEAR (256) and then pixel 2 give the bytes 0x00 and
        // 0x05, with 2 bits left over for the next code.
        bits |= static_cast<std::uint32_t>(code) << bit_count;
        bit_count += 9;
        while (bit_count >= 8) {
            bytes.push_back(static_cast<char>(bits & 0xFF));
            bits >>= 8;
            bit_count -= 8;
        }
    };
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        if (i % LITERALS_PER_CLEAR == 0) put(CLEAR);
        put(pixels[i]);
    }
    put(END);
    if (bit_count > 0) bytes.push_back(static_cast<char>(bits & 0xFF));

    std::string blocks(1, static_cast<char>(8));  // minimum code size
    // Each block starts with its own length: 300 bytes become blocks of 255 and 45.
    for (std::size_t at = 0; at < bytes.size(); at += 255) {
        const auto size = std::min<std::size_t>(255, bytes.size() - at);
        blocks.push_back(static_cast<char>(size));
        blocks.append(bytes, at, size);
    }
    blocks.push_back('\0');
    return blocks;
}

}  // namespace

std::string looping_gif(int width, int height, const GifPalette& palette,
                        const std::vector<GifFrame>& frames) {
    std::string gif = "GIF89a";
    _put_u16_le(gif, width);
    _put_u16_le(gif, height);
    gif += std::string{'\xF1', 0, 0};  // global table of 4 colours, background 0
    gif.append(palette.begin(), palette.end());
    // The length is spelled out because the text holds zero bytes, which would otherwise end it
    // early.
    gif += std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    for (const auto& frame : frames) {
        gif += std::string("\x21\xF9\x04\x00", 4);
        _put_u16_le(gif, frame.delay_cs);
        gif += std::string("\x00\x00", 2);
        gif.push_back('\x2C');
        _put_u16_le(gif, 0);
        _put_u16_le(gif, 0);
        _put_u16_le(gif, width);
        _put_u16_le(gif, height);
        gif.push_back('\0');
        gif += _lzw_literals(frame.pixels);
    }
    gif.push_back('\x3B');
    return gif;
}

}  // namespace zelmoro::sandbox
