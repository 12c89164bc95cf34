#include "core/day_records.hpp"

#include <algorithm>
#include <iterator>

namespace zelmoro::core {

DayRecords::DayRecords(std::vector<BetRecord> newest_first) : slots_(std::move(newest_first)) {}

void DayRecords::push_front(BetRecord record) {
    if (front_ == 0) {
        // Room for as many again before the first: a day of n records moves them once per
        // doubling, not once per record.
        const std::size_t room = std::max<std::size_t>(16, size());
        std::vector<BetRecord> grown(room);
        grown.reserve(room + size());
        std::move(slots_.begin(), slots_.end(), std::back_inserter(grown));
        slots_ = std::move(grown);
        front_ = room;
    }
    slots_[--front_] = std::move(record);
}

}  // namespace zelmoro::core
