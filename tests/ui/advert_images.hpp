#pragma once

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <string>
#include <vector>

// Advert images made in the test: still pictures through Qt's own writers, animated GIFs
// written here (Qt reads GIF but cannot write it).
namespace zelmoro::testing {

inline std::string encoded_image(const QColor& colour, const char* format, int w = 40, int h = 20) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes.toStdString();
}

// A looping GIF of 4x4 frames, frame i filled with palette colour i % 3 + 1 and shown for
// delays_cs[i] hundredths of a second. The picture data restarts the code table after every
// two pixels, so each code stays 3 bits wide.
inline std::string animated_gif(const std::vector<int>& delays_cs) {
    std::string gif = "GIF89a";
    auto u16 = [&](int v) {
        gif += static_cast<char>(v & 0xff);
        gif += static_cast<char>((v >> 8) & 0xff);
    };
    u16(4);
    u16(4);
    gif += std::string("\xf1\x00\x00", 3);  // a 4-colour global palette
    gif += std::string("\x00\x00\x00\xff\x00\x00\x00\xff\x00\x00\x00\xff", 12);
    gif += std::string("\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    for (std::size_t i = 0; i < delays_cs.size(); ++i) {
        gif += std::string("\x21\xf9\x04\x00", 4);
        u16(delays_cs[i]);
        gif += std::string("\x00\x00", 2);
        gif += '\x2c';
        u16(0);
        u16(0);
        u16(4);
        u16(4);
        gif += '\x00';
        gif += '\x02';  // smallest code size
        const int pixel = static_cast<int>(i % 3) + 1;
        std::vector<int> codes;
        for (int p = 0; p < 16; p += 2) codes.insert(codes.end(), {4, pixel, pixel});
        codes.push_back(5);
        std::string data;
        int acc = 0, bits = 0;
        for (int code : codes) {
            acc |= code << bits;
            bits += 3;
            while (bits >= 8) {
                data += static_cast<char>(acc & 0xff);
                acc >>= 8;
                bits -= 8;
            }
        }
        if (bits > 0) data += static_cast<char>(acc & 0xff);
        gif += static_cast<char>(data.size());
        gif += data;
        gif += '\x00';
    }
    gif += '\x3b';
    return gif;
}

}  // namespace zelmoro::testing
