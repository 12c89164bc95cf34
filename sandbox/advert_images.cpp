#include "advert_images.hpp"

#include <zlib.h>

#include <array>
#include <cstdint>
#include <vector>

namespace zelmoro::sandbox {

namespace {

void _put_u32_be(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
}

void _put_u16_le(std::string& out, int value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

void _png_chunk(std::string& out, const char* type, const std::string& data) {
    _put_u32_be(out, static_cast<std::uint32_t>(data.size()));
    const std::string typed = std::string(type, 4) + data;
    out += typed;
    _put_u32_be(out, static_cast<std::uint32_t>(
                         crc32(0, reinterpret_cast<const Bytef*>(typed.data()), typed.size())));
}

// Palette index of pixel (x, y) in frame `frame`: a band that moves down the picture.
int _gif_pixel(int x, int y, int frame) {
    const int band = ADVERT_SIZE / ADVERT_FRAMES;
    if (y / band == frame) return 1;
    return (x + y) % 22 < 11 ? 2 : 3;
}

// LZW data for 8-bit literal codes only, with a clear code before the table would grow
// past 9-bit codes: larger than real compression, yet every decoder reads it.
std::string _gif_lzw_literals(const std::vector<std::uint8_t>& pixels) {
    constexpr int CLEAR = 256;
    constexpr int END = 257;
    constexpr int LITERALS_PER_CLEAR = 250;
    std::string bytes;
    std::uint32_t bits = 0;
    int bit_count = 0;
    const auto put = [&](int code) {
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
    for (std::size_t at = 0; at < bytes.size(); at += 255) {
        const auto size = std::min<std::size_t>(255, bytes.size() - at);
        blocks.push_back(static_cast<char>(size));
        blocks.append(bytes, at, size);
    }
    blocks.push_back('\0');
    return blocks;
}

}  // namespace

std::string advert_png() {
    std::string raw;
    for (int y = 0; y < ADVERT_SIZE; ++y) {
        raw.push_back('\0');  // no filter
        for (int x = 0; x < ADVERT_SIZE; ++x) {
            const bool ring = (x - 44) * (x - 44) + (y - 44) * (y - 44) < 30 * 30;
            raw.push_back(static_cast<char>(ring ? 231 : 30));
            raw.push_back(static_cast<char>(ring ? 76 : 39 + y));
            raw.push_back(static_cast<char>(ring ? 60 : 46 + x));
        }
    }
    uLongf packed_size = compressBound(raw.size());
    std::string packed(packed_size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
              reinterpret_cast<const Bytef*>(raw.data()), raw.size(), Z_BEST_COMPRESSION);
    packed.resize(packed_size);

    std::string header;
    _put_u32_be(header, ADVERT_SIZE);
    _put_u32_be(header, ADVERT_SIZE);
    header += std::string{8, 2, 0, 0, 0};  // 8-bit RGB, deflate, no filter method, no interlace

    std::string png = "\x89PNG\r\n\x1a\n";
    _png_chunk(png, "IHDR", header);
    _png_chunk(png, "IDAT", packed);
    _png_chunk(png, "IEND", "");
    return png;
}

std::string advert_gif() {
    std::string gif = "GIF89a";
    _put_u16_le(gif, ADVERT_SIZE);
    _put_u16_le(gif, ADVERT_SIZE);
    gif += std::string{'\xF1', 0, 0};  // global table of 4 colours, background 0
    const std::array<std::uint8_t, 12> palette = {0x1e, 0x27, 0x2e, 0xe6, 0x7e, 0x22,
                                                  0x27, 0xae, 0x60, 0xec, 0xf0, 0xf1};
    gif.append(palette.begin(), palette.end());
    // Loop for ever.
    gif += std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);

    for (int frame = 0; frame < ADVERT_FRAMES; ++frame) {
        gif += std::string("\x21\xF9\x04\x00", 4);
        _put_u16_le(gif, ADVERT_FRAME_DELAY_CS);
        gif += std::string("\x00\x00", 2);
        gif.push_back('\x2C');
        _put_u16_le(gif, 0);
        _put_u16_le(gif, 0);
        _put_u16_le(gif, ADVERT_SIZE);
        _put_u16_le(gif, ADVERT_SIZE);
        gif.push_back('\0');
        std::vector<std::uint8_t> pixels;
        pixels.reserve(ADVERT_SIZE * ADVERT_SIZE);
        for (int y = 0; y < ADVERT_SIZE; ++y) {
            for (int x = 0; x < ADVERT_SIZE; ++x) {
                pixels.push_back(static_cast<std::uint8_t>(_gif_pixel(x, y, frame)));
            }
        }
        gif += _gif_lzw_literals(pixels);
    }
    gif.push_back('\x3B');
    return gif;
}

}  // namespace zelmoro::sandbox
