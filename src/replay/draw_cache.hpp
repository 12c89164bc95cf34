#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/models.hpp"

namespace zelmoro::replay {

// One day's draws of a lottery, newest first; empty when they could not be had.
using DayFetcher =
    std::function<std::vector<core::DrawRecord>(const std::string& lot_code, core::Day day)>;

// The draw-data service's day history, as a live run reads it.
DayFetcher service_day_fetcher(double timeout);

// A folder name for a service origin ("http://127.0.0.1:18731" -> "127.0.0.1_18731"), so that
// the draws of two services are never mixed.
std::string origin_folder(const std::string& origin);

// A past day's draws, fetched once and kept as a file under `root` (<lot_code>/<day>.json), so
// a replay of the same days again needs no network. Today's draws are still growing and are
// never kept; neither is an empty answer, which may be a failed fetch.
class DrawCache {
public:
    DrawCache(std::filesystem::path root, DayFetcher fetcher,
              std::shared_ptr<const core::Clock> clock);

    // The day's draws, oldest first.
    std::vector<core::DrawRecord> day_draws(const std::string& lot_code, core::Day day);
    std::filesystem::path day_file(const std::string& lot_code, core::Day day) const;

private:
    std::filesystem::path root_;
    DayFetcher fetcher_;
    std::shared_ptr<const core::Clock> clock_;
};

}  // namespace zelmoro::replay
