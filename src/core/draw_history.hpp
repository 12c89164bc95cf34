#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "core/models.hpp"

namespace zelmoro::core {

// A day's draws, newest first, shared instead of copied: a replay hands the engine the tail of
// one list of the whole day on every tick, where a copy would cost the day's length each time.
class DrawHistory {
public:
    DrawHistory() = default;
    // Owns draws fetched for one caller. Implicit, so that a source may answer with the list.
    DrawHistory(std::vector<DrawRecord> draws)  // NOLINT(google-explicit-constructor)
        : DrawHistory(std::make_shared<const std::vector<DrawRecord>>(std::move(draws)), 0) {}
    // The draws of `all` from index `first` on.
    DrawHistory(std::shared_ptr<const std::vector<DrawRecord>> all, std::size_t first)
        : all_(std::move(all)), first_(all_ ? std::min(first, all_->size()) : 0) {}

    std::span<const DrawRecord> draws() const {
        if (!all_) return {};
        return std::span<const DrawRecord>(*all_).subspan(first_);
    }
    bool empty() const { return draws().empty(); }
    auto begin() const { return draws().begin(); }
    auto end() const { return draws().end(); }

private:
    std::shared_ptr<const std::vector<DrawRecord>> all_;
    std::size_t first_ = 0;
};

}  // namespace zelmoro::core
