/*
 * Holds the rules for advert slots, links and frame timing, working only on the values passed in.
 * The largest part walks a GIF's blocks to read each frame's duration without decoding pixels.
 */
#include "ui/adverts/advert_rules.hpp"

#include <algorithm>

#include "core/text.hpp"
#include "net/url_encoding.hpp"

namespace zelmoro::ui {

std::array<AdSlotTarget, AD_SLOT_COUNT> ad_slot_targets(const std::vector<member::AdSlot>& ads) {
    std::array<AdSlotTarget, AD_SLOT_COUNT> targets;
    // Ads beyond the slots are ignored, and slots without an ad keep an empty target.
    for (std::size_t i = 0; i < targets.size() && i < ads.size(); ++i) {
        targets[i] = {ads[i].link, ads[i].image};
    }
    return targets;
}

int ad_frame_delay_ms(std::optional<int> duration_ms) {
    // A missing or zero duration becomes 80 ms, while a real one is only raised to the floor: 10
    // gives 40 and 100 stays 100.
    if (!duration_ms || *duration_ms <= 0) return 80;
    return std::max(40, *duration_ms);
}

std::optional<std::string> ad_link_target(std::string_view link) {
    const std::string trimmed = core::trim(link);
    if (trimmed.empty()) return std::nullopt;
    return net::with_https_scheme(trimmed);
}

std::vector<std::optional<int>> gif_frame_durations_ms(std::string_view bytes) {
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
    const auto colour_table_size = [&](unsigned char packed) {
        // The top bit says whether a table follows; the low three bits n give 2^(n+1) colours of
        // three bytes, so n = 7 means 3 << 8 = 768 bytes.
        return (packed & 0x80) != 0 ? std::size_t{3} << ((packed & 0x07) + 1) : 0;
    };
    if (bytes.size() < 13 || (bytes.substr(0, 6) != "GIF87a" && bytes.substr(0, 6) != "GIF89a")) {
        return {};
    }
    // The signature takes 6 bytes and the screen descriptor 7, with the table flags at offset 10.
    std::size_t at = 13 + colour_table_size(byte(10));
    // Skips the data sub-blocks from `at`; false when the file ends first.
    const auto skip_sub_blocks = [&] {
        while (at < bytes.size() && byte(at) != 0) at += byte(at) + 1;
        if (at >= bytes.size()) return false;
        ++at;
        return true;
    };
    std::vector<std::optional<int>> durations;
    std::optional<int> pending;
    while (at < bytes.size()) {
        const unsigned char kind = byte(at++);
        if (kind == 0x3b) return durations;
        if (kind == 0x21) {
            if (at >= bytes.size()) return {};
            const unsigned char label = byte(at++);
            if (label == 0xf9 && at + 4 < bytes.size() && byte(at) >= 4) {
                // `at` is on the block's size byte, so the delay is two and three bytes further,
                // low byte first, in hundredths of a second: 0A 00 gives 100 ms.
                pending = (byte(at + 2) | (byte(at + 3) << 8)) * 10;
            }
            if (!skip_sub_blocks()) return {};
        } else if (kind == 0x2c) {
            if (at + 9 >= bytes.size()) return {};
            // `at` is just past the image marker. The descriptor takes 9 bytes, its last one
            // holding the table flags.
            at += 9 + colour_table_size(byte(at + 8)) + 1;  // descriptor, table, code size
            if (!skip_sub_blocks()) return {};
            durations.push_back(pending);
            // A duration belongs to the next image only, so a later frame without its own control
            // block gets none.
            pending.reset();
        } else {
            // An unknown block discards the durations already read, and `decode_ad_frames` then
            // rejects the GIF.
            return {};
        }
    }
    // A file that ends after a whole block without its trailer still counts.
    return durations;
}

bool is_fetchable_ad_address(std::string_view address) { return net::has_http_scheme(address); }

}  // namespace zelmoro::ui
