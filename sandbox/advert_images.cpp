/*
 * Draws two small pictures pixel by pixel and encodes them in memory. The PNG is built here in
 * full: raw RGB rows are compressed with zlib and wrapped in length- and checksum-framed chunks.
 * For the GIF only palette indexes are computed, and looping_gif does the encoding. Neither
 * picture takes input or keeps state.
 */
#include "advert_images.hpp"

#include <zlib.h>

#include <cstdint>
#include <vector>

#include "gif_writer.hpp"

namespace zelmoro::sandbox {

namespace {

void _put_u32_be(std::string& out, std::uint32_t value) {
    // PNG wants the highest byte first: 88 becomes 00 00 00 58.
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
}

void _png_chunk(std::string& out, const char* type, const std::string& data) {
    // The length counts the data alone, while the checksum below covers type and data.
    _put_u32_be(out, static_cast<std::uint32_t>(data.size()));
    const std::string typed = std::string(type, 4) + data;
    out += typed;
    _put_u32_be(out, static_cast<std::uint32_t>(
                         crc32(0, reinterpret_cast<const Bytef*>(typed.data()), typed.size())));
}

// Palette index of pixel (x, y) in frame `frame`: a band that moves down the picture.
int _gif_pixel(int x, int y, int frame) {
    // 88 / 4 gives bands of 22 rows that fill the height exactly; frame 2 lights rows 44 to 65.
    const int band = ADVERT_SIZE / ADVERT_FRAMES;
    if (y / band == frame) return 1;
    return (x + y) % 22 < 11 ? 2 : 3;
}

}  // namespace

std::string advert_png() {
    std::string raw;
    for (int y = 0; y < ADVERT_SIZE; ++y) {
        raw.push_back('\0');  // no filter
        for (int x = 0; x < ADVERT_SIZE; ++x) {
            // True for the whole disc, not just its edge: on row 44 it holds for x from 15 to 73.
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
    // compress2 has replaced the worst-case size with the real one; without the cut, IDAT would
    // end in stray zeros.
    packed.resize(packed_size);

    std::string header;
    _put_u32_be(header, ADVERT_SIZE);
    _put_u32_be(header, ADVERT_SIZE);
    // A character list is used because a string literal would stop at the first zero.
    header += std::string{8, 2, 0, 0, 0};  // 8-bit RGB, deflate, no filter method, no interlace

    std::string png = "\x89PNG\r\n\x1a\n";
    _png_chunk(png, "IHDR", header);
    _png_chunk(png, "IDAT", packed);
    _png_chunk(png, "IEND", "");
    return png;
}

std::string advert_gif() {
    const GifPalette palette = {0x1e, 0x27, 0x2e, 0xe6, 0x7e, 0x22,
                                0x27, 0xae, 0x60, 0xec, 0xf0, 0xf1};
    std::vector<GifFrame> frames(ADVERT_FRAMES);
    for (int frame = 0; frame < ADVERT_FRAMES; ++frame) {
        frames[frame].delay_cs = ADVERT_FRAME_DELAY_CS;
        frames[frame].pixels.reserve(ADVERT_SIZE * ADVERT_SIZE);
        for (int y = 0; y < ADVERT_SIZE; ++y) {
            for (int x = 0; x < ADVERT_SIZE; ++x) {
                frames[frame].pixels.push_back(static_cast<std::uint8_t>(_gif_pixel(x, y, frame)));
            }
        }
    }
    return looping_gif(ADVERT_SIZE, ADVERT_SIZE, palette, frames);
}

}  // namespace zelmoro::sandbox
