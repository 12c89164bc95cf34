#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "core/models.hpp"

namespace zelmoro::core {

// A day's records, newest first, in one contiguous run with room kept before the first: a new
// record goes in front without shifting the day, as a day that grows by a bet a minute needs.
class DayRecords {
public:
    DayRecords() = default;
    explicit DayRecords(std::vector<BetRecord> newest_first);

    std::span<BetRecord> view() { return {slots_.data() + front_, slots_.size() - front_}; }
    std::span<const BetRecord> view() const {
        return {slots_.data() + front_, slots_.size() - front_};
    }
    std::size_t size() const { return slots_.size() - front_; }
    bool empty() const { return size() == 0; }

    void push_front(BetRecord record);
    // Removes the records `matches` holds for; how many went.
    template <typename Matches>
    std::size_t erase_if(Matches&& matches) {
        const auto first = slots_.begin() + static_cast<std::ptrdiff_t>(front_);
        const auto kept = std::remove_if(first, slots_.end(), std::forward<Matches>(matches));
        const auto removed = static_cast<std::size_t>(slots_.end() - kept);
        slots_.erase(kept, slots_.end());
        return removed;
    }
    std::vector<BetRecord> to_vector() const { return {view().begin(), view().end()}; }

private:
    std::vector<BetRecord> slots_;  // [front_, end) hold the records
    std::size_t front_ = 0;
};

}  // namespace zelmoro::core
