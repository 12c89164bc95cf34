#pragma once

#include <QByteArray>
#include <QImage>
#include <optional>
#include <string>
#include <vector>

// Fetching and decoding advert images; safe on any thread (no pixmaps here).
namespace zelmoro::ui {

// The frames of one image at slot size, each with how long it stays on screen. Empty when
// the image could not be fetched or decoded.
struct AdFrames {
    std::vector<QImage> frames;
    std::vector<int> delays_ms;
};

// The body of an http(s) GET with the advert client's User-Agent, bounded by `timeout`, over
// the system's proxy settings; absent for any other address and for any failure.
std::optional<std::string> fetch_ad_bytes(const std::string& address, double timeout);

// Every frame of a PNG, JPEG or (animated) GIF, converted to RGBA and stretched to size by
// size pixels. A decoding failure at any frame gives no frames.
AdFrames decode_ad_frames(const QByteArray& bytes, int size);

// Fetch, then decode; meant for a worker thread.
AdFrames load_ad_frames(const std::string& address, int size, double timeout);

}  // namespace zelmoro::ui
