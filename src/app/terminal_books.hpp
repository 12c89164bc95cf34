#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/models.hpp"

namespace zelmoro::app {

// Which of the day file's bets the terminal's own run placed, and what it prints of them. The
// same file also holds the window's bets and those of earlier runs: they are told apart, never
// added to the run's own figures.
class TerminalBooks {
public:
    // The records in the file before a tick (and at the start): whatever is new there now was
    // placed by someone else; its pending bets are reported once they are settled.
    void look_before_tick(const std::vector<core::BetRecord>& today);
    // The records after the tick: new ones are the run's own. Answers one line per record
    // settled since the last look, except those whose issue `tick_message` already reported.
    std::vector<std::string> look_after_tick(const std::vector<core::BetRecord>& today,
                                             const std::optional<std::string>& tick_message);
    // The closing lines: the run's own bets, then the other bets of the day by mode.
    std::vector<std::string> closing_summary(const std::vector<core::BetRecord>& today) const;

private:
    std::set<std::string> known_, own_, pending_;
};

}  // namespace zelmoro::app
