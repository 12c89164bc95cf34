#pragma once

#include <QDate>
#include <chrono>

#include "core/clock.hpp"

// A local day as the date widgets hold it, and back.
namespace zelmoro::ui {

inline QDate qt_date(core::Day day) {
    return {static_cast<int>(day.year()), static_cast<int>(static_cast<unsigned>(day.month())),
            static_cast<int>(static_cast<unsigned>(day.day()))};
}

inline core::Day day_of(const QDate& date) {
    return core::Day{std::chrono::year(date.year()),
                     std::chrono::month(static_cast<unsigned>(date.month())),
                     std::chrono::day(static_cast<unsigned>(date.day()))};
}

}  // namespace zelmoro::ui
