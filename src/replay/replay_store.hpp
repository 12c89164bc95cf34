#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/models.hpp"
#include "core/outcome.hpp"
#include "replay/replay_report.hpp"

namespace zelmoro::replay {

// One settings set of a saved replay.
struct SavedSet {
    std::string label;
    // The betting settings only: no account, secret or key is ever written.
    core::AppSettings settings;
    std::vector<StopEvent> stops;
    int chat_requests_made = 0;
    // Days this set began: fewer than the replay's when it was cancelled.
    int days_replayed = 0;
    // Days on which no run was started (day, why).
    std::vector<std::pair<std::string, std::string>> days_not_run;
};

// What a saved replay's folder says about it (replay.json).
struct ReplayMeta {
    std::string id;
    std::string lot_code;
    std::string from_day, to_day;  // YYYY-MM-DD
    std::string created_at;        // local time
    bool chat_assisted = false;
    int chat_requests_planned = 0;
    // Said when the replay covers less than the chosen days (the expert tables' span).
    std::string span_note;
    int days = 0;
    bool finished = false;
    bool cancelled = false;
    std::vector<SavedSet> sets;
};

// A saved replay read back: its description and each set's report.
struct SavedReplay {
    ReplayMeta meta;
    std::vector<ReplayReport> reports;
};

// Saved replays under `root`, one folder each: replay.json and, per settings set, a folder
// set-<n> of day files like the live ones. Never the live day files.
class ReplayStore {
public:
    explicit ReplayStore(std::filesystem::path root);

    // A new, empty folder for a replay; its id is made from the time and a random part.
    core::Result<std::string> create(const std::string& created_at);
    core::Outcome write_meta(const ReplayMeta& meta) const;
    // Newest first; folders whose replay.json does not read are left out.
    std::vector<ReplayMeta> list() const;
    core::Result<SavedReplay> open(const std::string& id) const;
    core::Outcome remove(const std::string& id) const;

    std::filesystem::path folder(const std::string& id) const;
    std::filesystem::path set_folder(const std::string& id, std::size_t set_index) const;
    // The set's bets as CSV rows, written while it was replayed.
    std::filesystem::path bet_rows_file(const std::string& id, std::size_t set_index) const;

private:
    // Ids name folders: only the characters `create` makes are taken.
    static bool valid_id(const std::string& id);

    std::filesystem::path root_;
};

// Hands each day file of a set's folder to `day` in the order of the days, with its records in
// the order they were placed: one day in memory at a time.
void for_each_set_day(const std::filesystem::path& set_folder,
                      const std::function<void(const std::vector<core::BetRecord>&)>& day);

}  // namespace zelmoro::replay
