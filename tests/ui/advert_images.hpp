#pragma once

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <string>
#include <vector>

#include "sandbox/gif_writer.hpp"

// Advert images made in the test: still pictures through Qt's own writers, animated GIFs
// through the sandbox's GIF writer (Qt reads GIF but cannot write it).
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

// A looping GIF of 4x4 frames, frame i filled with red, green or blue (in turn) and shown for
// delays_cs[i] hundredths of a second.
inline std::string animated_gif(const std::vector<int>& delays_cs) {
    const sandbox::GifPalette black_red_green_blue = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
    std::vector<sandbox::GifFrame> frames;
    for (std::size_t i = 0; i < delays_cs.size(); ++i) {
        frames.push_back(
            {std::vector<std::uint8_t>(16, static_cast<std::uint8_t>(i % 3 + 1)), delays_cs[i]});
    }
    return sandbox::looping_gif(4, 4, black_red_green_blue, frames);
}

}  // namespace zelmoro::testing
