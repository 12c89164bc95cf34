/*
 * Picks the wait before an odds fetch and words the login status for its outcome, using nothing
 * but the arguments.
 */
#include "ui/account/account_status.hpp"

#include "core/numbers.hpp"
#include "core/text.hpp"

namespace zelmoro::ui {

int odds_refresh_delay_ms(bool initial, int attempt) {
    if (!initial) return 60000;
    return attempt == 0 ? 400 : 1200;
}

std::optional<std::string> odds_loaded_text(std::string_view user, std::optional<double> sample,
                                            const platform::OddsMap& odds) {
    const std::string prefix = "已登录：" + std::string(user) + " · ";
    // A sample of 0 counts as no sample, and the text falls back to the map.
    if (sample && *sample != 0) return prefix + "冠军1号赔率 " + core::format_fixed(*sample, 3);
    if (odds.empty()) return std::nullopt;
    const auto& [key, value] = *odds.begin();
    return prefix + "赔率 " + std::to_string(odds.size()) + " 项 (" + key + "=" +
           core::format_fixed(value, 3) + ")";
}

std::string odds_failed_text(std::string_view user, std::string_view last_odds_debug,
                             double default_odds) {
    constexpr std::string_view SEPARATOR = "；";
    // Only the part after the last separator is shown: "a；b" gives "b", and text without a
    // separator is kept whole. The separator's size is in bytes, as the cut position is.
    const auto cut = last_odds_debug.rfind(SEPARATOR);
    const auto tail = cut == std::string_view::npos
                          ? last_odds_debug
                          : last_odds_debug.substr(cut + SEPARATOR.size());
    return "已登录：" + std::string(user) + " · 赔率拉取失败，暂用默认 " +
           core::format_general(default_odds) + " (" + core::utf8_prefix(tail, 48) + ")";
}

}  // namespace zelmoro::ui
