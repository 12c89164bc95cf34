/*
 * Fetches an advert image and decodes it into equally sized frames, each with a delay. Qt's reader
 * supplies the pixels, while the delays come from a separate scan of the raw GIF bytes and are
 * matched by frame index. Every failure handled here ends in an empty result.
 */
#include "ui/adverts/ad_frames.hpp"

#include <QBuffer>
#include <QImageReader>

#include "net/http_client.hpp"
#include "ui/adverts/advert_rules.hpp"

namespace zelmoro::ui {

std::optional<std::string> fetch_ad_bytes(const std::string& address, double timeout) {
    if (!is_fetchable_ad_address(address)) return std::nullopt;
    const net::HttpClient http;
    net::RequestOptions options;
    options.headers = {{"User-Agent", AD_USER_AGENT}};
    options.timeout_seconds = timeout;
    auto reply = http.get(address, options);
    if (!reply.ok()) return std::nullopt;
    return std::move(reply.body);
}

AdFrames decode_ad_frames(const QByteArray& bytes, int size) {
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    AdFrames decoded;
    if (size <= 0 || !reader.canRead()) return {};
    const auto durations =
        gif_frame_durations_ms(std::string_view(bytes.constData(), bytes.size()));
    const int count = reader.imageCount();
    // A count of zero or less means the reader cannot tell how many frames there are, so the loop
    // then runs until reading stops.
    while (count <= 0 || static_cast<int>(decoded.frames.size()) < count) {
        QImage frame;
        if (!reader.read(&frame)) break;
        const std::size_t index = decoded.frames.size();
        decoded.frames.push_back(
            frame.convertToFormat(QImage::Format_RGBA8888)
                .scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        // PNG and JPEG have no scanned durations, so their single frame gets the default delay.
        decoded.delays_ms.push_back(
            ad_frame_delay_ms(index < durations.size() ? durations[index] : std::nullopt));
        // A still image ends here after its first frame.
        if (!reader.supportsAnimation() || !reader.canRead()) break;
    }
    // A frame that fails to decode, or a GIF cut short, is a broken file: show none of it.
    const bool whole_gif = !bytes.startsWith("GIF8") || durations.size() == decoded.frames.size();
    // For a GIF the scan must have found as many images as were decoded: five found but four
    // decoded gives no frames. A count known to the reader must be reached too.
    if (decoded.frames.empty() || !whole_gif ||
        (count > 0 && static_cast<int>(decoded.frames.size()) < count)) {
        return {};
    }
    return decoded;
}

AdFrames load_ad_frames(const std::string& address, int size, double timeout) {
    const auto bytes = fetch_ad_bytes(address, timeout);
    if (!bytes) return {};
    return decode_ad_frames(QByteArray::fromStdString(*bytes), size);
}

}  // namespace zelmoro::ui
