#pragma once

#include <string>
#include <vector>

#include "core/models.hpp"

namespace zelmoro::ai::testing {

// A racing draw with `first` at position 1, `tenth` at position 10 and the other codes between.
inline core::DrawRecord racing_draw(const std::string& issue, int first, int tenth) {
    core::DrawRecord draw;
    draw.issue = issue;
    draw.numbers.push_back(first);
    for (int code = 1; code <= 10; ++code) {
        if (code != first && code != tenth) draw.numbers.push_back(code);
    }
    draw.numbers.push_back(tenth);
    return draw;
}

// Six draws, issues 106 down to 101, newest first: position 1 holds 7, 3, 8, 8, 1, 6 and
// position 10 holds 9, 10, 9, 10, 9, 10.
inline std::vector<core::DrawRecord> worked_example_draws() {
    return {racing_draw("106", 7, 9),  racing_draw("105", 3, 10), racing_draw("104", 8, 9),
            racing_draw("103", 8, 10), racing_draw("102", 1, 9),  racing_draw("101", 6, 10)};
}

// `count` racing draws, newest first, whose codes rotate so that every position sees every code.
inline std::vector<core::DrawRecord> rotating_draws(int count) {
    std::vector<core::DrawRecord> draws;
    for (int i = 0; i < count; ++i) {
        core::DrawRecord draw;
        draw.issue = std::to_string(20240101000 + count - i);
        for (int position = 0; position < 10; ++position) {
            draw.numbers.push_back((i * 7 + position * 3 + i / 4) % 10 + 1);
        }
        draws.push_back(draw);
    }
    return draws;
}

}  // namespace zelmoro::ai::testing
