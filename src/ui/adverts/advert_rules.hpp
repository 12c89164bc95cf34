#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "member/member_client.hpp"

// The advert slots' rules, without the widgets.
namespace zelmoro::ui {

inline constexpr int AD_SLOT_COUNT = 2;
inline constexpr int AD_SLOT_MIN_SIZE = 72;
inline constexpr const char* AD_USER_AGENT = "vovuv/1.0 ad-client";

// What one slot shows and where a click leads.
struct AdSlotTarget {
    std::string link;
    std::string image_url;
    bool operator==(const AdSlotTarget&) const = default;
};

// The first advert fills slot 0 and the second slot 1, in the order received; their own slot
// numbers place nothing and later adverts are not shown.
std::array<AdSlotTarget, AD_SLOT_COUNT> ad_slot_targets(const std::vector<member::AdSlot>& ads);

// How long a frame stays: its own duration, at least 40 ms; 80 ms when it has none (absent,
// zero or negative).
int ad_frame_delay_ms(std::optional<int> duration_ms);

// The address a click opens: the link trimmed, "https://" put in front when it has neither
// scheme; absent for an empty link.
std::optional<std::string> ad_link_target(std::string_view link);

// The duration of every frame of a GIF, in its order, read from the file's own blocks: absent
// for a frame without a graphic control block. Empty for bytes that are not a GIF or end
// inside a block.
// (Qt's reader reports each delay one frame late and turns a zero into 100 ms.)
std::vector<std::optional<int>> gif_frame_durations_ms(std::string_view bytes);

// Only http and https image addresses are fetched.
bool is_fetchable_ad_address(std::string_view address);

}  // namespace zelmoro::ui
