/*
 * Checks the store that keeps one JSON file of bet records per day. A load reads the file, brings
 * older forms up to date and may rewrite it; adds, deletes and saves replace the file as a whole.
 * Around that core the tests cover changes made by other programs, unreadable files, failing
 * writes, leftover temporaries and several threads at once. The last two tests use the `ON_FLUSH`
 * mode, where days stay in memory until they are pushed out, flushed or released. A manual clock
 * decides which day is the current one and what name a kept copy gets.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <thread>

#include "core/files.hpp"
#include "core/json_value.hpp"
#include "core/records_store.hpp"
#include "core_fixtures.hpp"

using namespace zelmoro::core;
namespace fs = std::filesystem;

namespace {

// The same day as the fixture clock's start, so calls with and without an explicit day use the
// same file until a test moves the clock.
const Day DAY{std::chrono::year{2026}, std::chrono::December, std::chrono::day{15}};

// Gives each test its own folder, clock and store. The members are built in the order written, and
// the store needs the other two, so it has to stay last.
class RecordsStoreTest : public ::testing::Test {
protected:
    TempDir dir;
    std::shared_ptr<ManualClock> clock =
        std::make_shared<ManualClock>(*parse_local_time("2026-12-15 10:00:00"));
    std::shared_ptr<RecordsStore> store = std::make_shared<RecordsStore>(dir.path(), clock);

    fs::path file() const { return store->day_file(DAY); }
    void write_raw(const std::string& text) const {
        ASSERT_TRUE(write_file_atomically(file(), text).ok());
    }
    // Reveals a rewrite even when the new bytes equal the old ones, which comparing the text
    // cannot do.
    fs::file_time_type mtime() const { return fs::last_write_time(file()); }
};

// Makes a bet of 2.0 on each of three codes, 6.0 in total. Won, it pays 2 × 9.8 = 19.6 for a
// result of 13.6; lost, the result is −6. Status and odds must be set before the recalculation,
// which depends on both. Pending and failed bets keep a result of zero.
BetRecord settled(const std::string& bet_time, BetStatus status,
                  const std::string& mode = "simulate") {
    BetRecord r = create_demo_record("20261215-0001", 1, "冠军", 3, {1, 2, 3}, 2.0,
                                     ManualClock(*parse_local_time(bet_time)));
    r.status = status;
    r.odds = 9.8;
    r.bet_mode = mode;
    r.recalc_settlement();
    return r;
}

}  // namespace

TEST_F(RecordsStoreTest, DayWithoutFileListsNothingAndHasZeroStats) {
    EXPECT_TRUE(store->load_records(DAY).empty());
    EXPECT_EQ(store->summarize_records_stats(DAY), RecordsStats{});
    // Reading must not create the file, or looking at an old day would leave an empty one behind.
    EXPECT_FALSE(fs::exists(file()));
}

TEST_F(RecordsStoreTest, DemoRecordIsPendingWithRoundedTotal) {
    const auto r = create_demo_record("A1", 2, "亚军", 3, {4, 5, 6}, 1.115, *clock);
    EXPECT_EQ(r.id.size(), 12u);
    EXPECT_EQ(r.id.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(r.bet_time, "2026-12-15 10:00:00");
    EXPECT_EQ(r.amount, 3.34);  // 1.115 × 3 is stored just below 3.345
    EXPECT_EQ(r.status, BetStatus::PENDING);
    EXPECT_EQ(r.bet_mode, "simulate");
    // With no codes the stake counts once, so the total is 2.0 and not 0.
    EXPECT_EQ(create_demo_record("A1", 1, "冠军", 0, {}, 2.0, *clock).amount, 2.0);
    EXPECT_NE(r.id, create_demo_record("A1", 1, "冠军", 0, {}, 2.0, *clock).id);
}

TEST_F(RecordsStoreTest, AddPutsTheNewRecordFirstInTheDayOfWriting) {
    // Two seconds before midnight, so the advance of five seconds below lands at 00:00:03 on the
    // 16th. Calls without a day take it from this clock at that moment.
    clock->set(*parse_local_time("2026-12-15 23:59:58"));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(store->add_record(settled("2026-12-15 09:00:00", BetStatus::LOST)).ok());
    auto fresh = create_demo_record("X", 1, "冠军", 1, {7}, 1.0, *clock);
    ASSERT_TRUE(store->add_record(fresh).ok());
    clock->advance(std::chrono::seconds(5));  // the draw happens after midnight
    const auto records = store->load_records(DAY);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records.front(), fresh);
    EXPECT_TRUE(store->load_records().empty()) << "the new day has its own file";
    const auto text = *read_file(file());
    EXPECT_EQ(text.substr(0, 5), "[\n  {");
    EXPECT_NE(text.find("\"position_name\": \"冠军\""), std::string::npos);
}

TEST_F(RecordsStoreTest, OlderFormIsMigratedOnceAndJunkElementsDropped) {
    // The per-code stake of 2 on three codes becomes a total of 6, and the loss becomes −6. The
    // number and the text in the list are not records, so they vanish from the result and from the
    // rewritten file.
    write_raw(R"([{"id": "a", "amount": 2, "codes": [1, 5, 9], "status": "未中"}, 17, "x"])");
    const auto records = store->load_records(DAY);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].amount, 6.0);
    const Json rewritten = Json::parse(*read_file(file()));
    ASSERT_EQ(rewritten.size(), 1u);
    EXPECT_EQ(rewritten[0]["unit_amount"], 2.0);
    EXPECT_EQ(rewritten[0]["profit_loss"], -6.0);

    // The file is now in the current form, so a second load must not write at all. Equal text
    // alone would not show that, hence the modification time.
    const auto before = mtime();
    const auto text = *read_file(file());
    EXPECT_EQ(store->load_records(DAY), records);
    EXPECT_EQ(*read_file(file()), text);
    EXPECT_EQ(mtime(), before);
}

TEST_F(RecordsStoreTest, SameValuesInAnotherFormAreNotRewritten) {
    const auto r = settled("2026-12-15 09:00:00", BetStatus::WON);
    Json reordered = Json::object();
    const Json stored = r.to_dict();
    // Reversed keys, whole numbers and an indent of four change every part of the text but no
    // value. Migration compares values, so a file that is merely laid out differently must be left
    // byte for byte as it was.
    for (auto it = stored.rbegin(); it != stored.rend(); ++it) reordered[it.key()] = it.value();
    reordered["unit_amount"] = 2;  // whole number where the stored form has 2.0
    reordered["amount"] = 6;
    const std::string text = Json::array({reordered}).dump(4);
    write_raw(text);
    EXPECT_EQ(store->load_records(DAY).front(), r);
    EXPECT_EQ(*read_file(file()), text);
}

TEST_F(RecordsStoreTest, NonMigratingLoadLeavesTheFile) {
    const std::string text = R"([{"id": "a", "amount": 2, "codes": [1]}])";
    write_raw(text);
    // With `false` the caller gets the records in current form while the file keeps its old text.
    EXPECT_EQ(store->load_records(DAY, false).size(), 1u);
    EXPECT_EQ(*read_file(file()), text);
}

TEST_F(RecordsStoreTest, ChangesMadeOutsideTheStoreAreSeen) {
    const auto a = settled("2026-12-15 09:00:00", BetStatus::WON);
    ASSERT_TRUE(store->add_record(a, DAY).ok());
    ASSERT_EQ(store->load_records(DAY).size(), 1u);

    // Replaced by another program (a new file under the same name).
    auto b = settled("2026-12-15 09:01:00", BetStatus::LOST);
    // This write goes past the store, which has just loaded the day. Records remembered from that
    // load must give way to the new file.
    ASSERT_TRUE(write_file_atomically(file(), Json::array({b.to_dict(), a.to_dict()}).dump()).ok());
    EXPECT_EQ(store->load_records(DAY), (std::vector<BetRecord>{b, a}));

    // Edited in place, then the older form written by hand.
    {
        // Truncating keeps the same file under the name, so looking only for a replaced file would
        // miss this change.
        std::ofstream out(file(), std::ios::trunc);
        out << R"([{"id": "hand", "amount": 2, "codes": [1, 2]}])";
    }
    const auto edited = store->load_records(DAY, false);
    ASSERT_EQ(edited.size(), 1u);
    EXPECT_EQ(edited[0].id, "hand");
    // The load before this one left the file in its older form; this one migrates it, and 2 on two
    // codes gives 4.
    EXPECT_EQ(store->load_records(DAY)[0].amount, 4.0);
    EXPECT_TRUE(Json::parse(*read_file(file()))[0].contains("unit_amount")) << "migrated";

    // Once the file is gone, the remembered records must go too. The add that follows has to start
    // from an empty day, or deleted bets would return to the disk.
    fs::remove(file());
    EXPECT_TRUE(store->load_records(DAY).empty());
    ASSERT_TRUE(store->add_record(a, DAY).ok());
    EXPECT_EQ(store->load_records(DAY), std::vector<BetRecord>{a});
}

TEST_F(RecordsStoreTest, DeleteRemovesEveryMatchOrTouchesNothing) {
    auto a = settled("2026-12-15 09:00:00", BetStatus::WON);
    // A copy carries the same id, so one delete call has to remove both and leave only `c`.
    auto b = a;
    auto c = settled("2026-12-15 09:01:00", BetStatus::LOST);
    ASSERT_TRUE(store->save_records({a, c, b}, DAY).ok());
    const auto before = *read_file(file());
    // An unknown id is no error: the outcome is ok, its value is false, and the file is not
    // changed.
    const auto missing = store->delete_record_by_id("nope", DAY);
    ASSERT_TRUE(missing.ok());
    EXPECT_FALSE(missing.value());
    EXPECT_EQ(*read_file(file()), before);
    const auto removed = store->delete_record_by_id(a.id, DAY);
    ASSERT_TRUE(removed.ok());
    EXPECT_TRUE(removed.value());
    EXPECT_EQ(store->load_records(DAY), std::vector<BetRecord>{c});
    ASSERT_TRUE(store->clear_records(DAY).ok());
    // Clearing leaves a file with an empty list and does not remove it.
    EXPECT_EQ(*read_file(file()), "[]");
}

TEST_F(RecordsStoreTest, StreaksFollowBetTimeNotFileOrder) {
    // won, won, lost, won, won, won by bet time; stored newest first and shuffled.
    const char* times[] = {"09:00:00", "09:01:00", "09:02:00", "09:03:00", "09:04:00", "09:05:00"};
    const BetStatus statuses[] = {BetStatus::WON, BetStatus::WON, BetStatus::LOST,
                                  BetStatus::WON, BetStatus::WON, BetStatus::WON};
    std::vector<BetRecord> records;
    for (int i : {4, 0, 5, 2, 1, 3}) {
        records.push_back(settled(std::string("2026-12-15 ") + times[i], statuses[i]));
    }
    // By bet time this falls inside the final run of three wins. A failed bet must neither break
    // the run nor add to the stakes.
    auto failed = settled("2026-12-15 09:03:30", BetStatus::FAILED);
    auto pending = settled("2026-12-15 09:06:00", BetStatus::PENDING);
    pending.amount = 4.0;
    records.push_back(failed);
    records.push_back(pending);
    // Five wins in six settled bets give 83.3 percent. The staked total is 6 × 6 + 4 = 40, so the
    // pending bet counts there but not in the rate or the result. Payouts are 5 × 19.6 = 98.
    const auto stats = summarize_records_stats(records);
    EXPECT_EQ(stats.max_win_streak, 3);
    EXPECT_EQ(stats.max_loss_streak, 1);
    EXPECT_EQ(stats.win_count, 5);
    EXPECT_EQ(stats.loss_count, 1);
    EXPECT_EQ(stats.win_rate, 83.3);
    EXPECT_EQ(stats.total_bet_amount, 6.0 * 6 + 4.0);
    EXPECT_EQ(stats.total_win_amount, 98.0);
    EXPECT_EQ(stats.total_profit_loss, 5 * 13.6 - 6.0);
}

TEST_F(RecordsStoreTest, TodayProfitLossFilters) {
    ASSERT_TRUE(store
                    ->save_records({settled("2026-12-15 09:00:00", BetStatus::WON, "real"),
                                    settled("2026-12-15 09:01:00", BetStatus::LOST, "simulate"),
                                    settled("2026-12-15 09:02:00", BetStatus::LOST, "simulate")},
                                   DAY)
                    .ok());
    // The two flags select real and simulated bets: all together give 13.6 − 12 = 1.6, real ones
    // 13.6, simulated ones −12. With both set, the real filter wins and the answer is not empty.
    EXPECT_DOUBLE_EQ(store->today_profit_loss(DAY), 13.6 - 12.0);
    EXPECT_DOUBLE_EQ(store->today_profit_loss(DAY, true), 13.6);
    EXPECT_DOUBLE_EQ(store->today_profit_loss(DAY, false, true), -12.0);
    EXPECT_DOUBLE_EQ(store->today_profit_loss(DAY, true, true), 13.6);
}

TEST_F(RecordsStoreTest, BadFilesReadAsNoRecordsWithoutTouchingThem) {
    // Cut-off JSON, invalid bytes, a valid object where a list belongs and extreme nesting all
    // read as no records. The text starting with a zero byte needs its length given, or it would
    // be empty.
    const std::string bad_files[] = {
        "",
        "[{\"id\": \"a\"",
        "\xc3\x28\xa0\xa1",
        std::string("\x00\xff\x10", 3),
        "{\"id\": 1}",
        std::string(100000, '[') + std::string(100000, ']'),
    };
    for (const auto& text : bad_files) {
        write_raw(text);
        EXPECT_TRUE(store->load_records(DAY).empty());
        EXPECT_EQ(*read_file(file()), text);
    }
    // A remark of 50 MiB: size alone is no reason to treat a file as unreadable.
    std::string big = "[{\"id\": \"big\", \"remark\": \"" + std::string(50 << 20, 'r') + "\"}]";
    write_raw(big);
    EXPECT_EQ(store->load_records(DAY, false).size(), 1u);
}

TEST_F(RecordsStoreTest, UnreadableFileIsKeptOnceBeforeTheFirstWriteOverIt) {
    // The suffix is the clock's time at the write. The manual clock stands still, which makes the
    // name predictable.
    const auto kept_name = file().filename().string() + ".unreadable-20261215-100000";
    const std::string bad_files[] = {
        "[{\"id\": \"a\"",
        "{\"id\": 1}",
        "\xc3\x28\xa0\xa1",
    };
    using Write = Outcome (*)(RecordsStore&);
    // Each way of writing a day must keep the unreadable text first, even a save or clear that
    // does not need the old records. Lambdas without captures convert to the plain function
    // pointer type, so they fit in one array.
    const Write writes[] = {
        [](RecordsStore& s) {
            return s.add_record(create_demo_record("1", 1, "冠军", 1, {1}, 1.0, s.clock()), DAY);
        },
        [](RecordsStore& s) { return s.save_records({}, DAY); },
        [](RecordsStore& s) { return s.clear_records(DAY); },
    };
    for (const auto& text : bad_files) {
        for (const auto write : writes) {
            // As the clock does not move, each round would use the same name; a copy left from the
            // last round could hide a missing one.
            fs::remove(dir.path() / kept_name);
            write_raw(text);
            EXPECT_TRUE(store->load_records(DAY).empty());
            ASSERT_TRUE(write(*store).ok());
            // The first write has already put a readable list in place, so the second must neither
            // add a copy nor replace the kept one.
            ASSERT_TRUE(write(*store).ok());
            EXPECT_EQ(kept_copies(file()), (std::map<std::string, std::string>{{kept_name, text}}));
            EXPECT_TRUE(Json::parse(*read_file(file())).is_array());
        }
    }
    // Nothing to keep in an empty file; a file never read by this store is checked all the same.
    fs::remove(dir.path() / kept_name);
    write_raw("");
    ASSERT_TRUE(store->clear_records(DAY).ok());
    EXPECT_TRUE(kept_copies(file()).empty());
    write_raw("garbage");
    // A new store goes straight to a write without having loaded the day. It must look at the file
    // first, or the text would be lost.
    ASSERT_TRUE(RecordsStore(dir.path(), clock).clear_records(DAY).ok());
    EXPECT_EQ(kept_copies(file()).size(), 1u);
}

TEST_F(RecordsStoreTest, UnreadableFileThatCannotBeKeptIsNotWrittenOver) {
    // At 100 KiB the text exceeds the 64 KiB limit set below, so no complete copy can be written.
    // The add must then fail, as going on would destroy the only copy.
    const std::string garbage(100 * 1024, '{');
    write_raw(garbage);
    {
        SKIP_ON_WINDOWS("file size limits (rlimit) for a write that fails part-way");
        FileSizeLimit limit(64 * 1024);
        EXPECT_FALSE(store->add_record(settled("2026-12-15 09:00:00", BetStatus::WON), DAY).ok());
    }
    EXPECT_EQ(*read_file(file()), garbage);
}

TEST_F(RecordsStoreTest, LoadAfterSaveAnswersWhatTheFileReadsAs) {
    // Saved with a payout and result that reading recalculates.
    BetRecord won = settled("2026-12-15 09:00:00", BetStatus::WON);
    // Reading recomputes this payout as 2 × 9.8 = 19.6, so what the caller saved and what the file
    // reads as differ on purpose.
    won.win_amount = 0.0;
    won.profit_loss = 0.0;
    BetRecord old_form = settled("2026-12-15 09:01:00", BetStatus::LOST);
    old_form.code_count = 0;
    ASSERT_TRUE(store->save_records({won, old_form}, DAY).ok());

    // A new store has nothing in memory and shows what the file really reads as. The store that
    // did the saving must answer the same, not repeat the records it was handed.
    const auto fresh = RecordsStore(dir.path(), clock).load_records(DAY, false);
    ASSERT_EQ(fresh.size(), 2u);
    EXPECT_EQ(fresh[0].win_amount, 19.6);
    EXPECT_EQ(fresh[1].code_count, 3);
    EXPECT_EQ(store->load_records(DAY, false), fresh);
    EXPECT_EQ(store->load_records(DAY), fresh);
    // The migrating load rewrote the file in the form it reads as.
    EXPECT_EQ(Json::parse(*read_file(file()))[0]["win_amount"], 19.6);
}

TEST_F(RecordsStoreTest, FailedWriteKeepsTheOldFileAndReportsIt) {
    ASSERT_TRUE(store->save_records({settled("2026-12-15 09:00:00", BetStatus::WON)}, DAY).ok());
    const auto before = *read_file(file());
    auto huge = settled("2026-12-15 09:01:00", BetStatus::LOST);
    // A remark of 256 KiB pushes the file past the 64 KiB limit, so the write breaks off part-way.
    // The old file must survive, which rules out writing over it in place.
    huge.remark = std::string(256 * 1024, 'x');
    {
        SKIP_ON_WINDOWS("file size limits (rlimit) for a write that fails part-way");
        FileSizeLimit limit(64 * 1024);
        const auto added = store->add_record(huge, DAY);
        EXPECT_FALSE(added.ok());
        EXPECT_FALSE(added.error().empty());
    }
    EXPECT_EQ(*read_file(file()), before);

    // A data folder that cannot exist: the failure comes back, nothing throws.
    TempDir other;
    // A plain file sits where the data folder should be, so the folder cannot be created.
    ASSERT_TRUE(write_file_atomically(other.path() / "data", "not a folder").ok());
    RecordsStore broken(other.path() / "data", clock);
    EXPECT_FALSE(broken.add_record(huge, DAY).ok());
}

TEST_F(RecordsStoreTest, WriteFaultsAreToldOnceWhenTheyStartAndOnceWhenTheyClear) {
    // The watch remembers the last fault it was shown and answers only when the state changes. It
    // has to be shown the state after each write, the good ones included, to notice a recovery.
    WriteFaultWatch watch;
    EXPECT_FALSE(watch.observe(store->write_fault()));
    ASSERT_TRUE(store->add_record(settled("2026-12-15 09:00:00", BetStatus::WON), DAY).ok());
    EXPECT_FALSE(store->write_fault());

    // The day file is a folder: every write fails with the same fault.
    fs::remove(file());
    // The inner folder keeps the outer one from being empty, so no rename or simple removal can
    // clear the way for the day file.
    fs::create_directories(file() / "blocked");
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(store->add_record(settled("2026-12-15 09:01:00", BetStatus::LOST), DAY).ok());
        ASSERT_TRUE(store->write_fault());
        const auto told = watch.observe(store->write_fault());
        // Only the first failure is told, with the store's own fault text inside the message; the
        // same fault again stays quiet.
        if (i == 0) {
            ASSERT_TRUE(told);
            EXPECT_NE(told->find("投注记录无法写入"), std::string::npos) << *told;
            EXPECT_NE(told->find(*store->write_fault()), std::string::npos) << *told;
        } else {
            EXPECT_FALSE(told) << *told;
        }
    }
    fs::remove_all(file());
    ASSERT_TRUE(store->add_record(settled("2026-12-15 09:02:00", BetStatus::LOST), DAY).ok());
    EXPECT_FALSE(store->write_fault());
    EXPECT_EQ(watch.observe(store->write_fault()), "投注记录已恢复写入");
    EXPECT_FALSE(watch.observe(store->write_fault()));
}

TEST_F(RecordsStoreTest, TemporariesOfInterruptedWritesGoAtTheNextWriteOfTheirFile) {
    // One hour counts as abandoned, while a temporary with the current time may belong to a write
    // still going on.
    const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(1);
    const auto leave = [&](const std::string& name, fs::file_time_type when) {
        const auto path = dir.path() / name;
        // The unnamed stream closes at the end of this statement. The time must be set afterwards,
        // since writing the text out would move it to the present again.
        std::ofstream(path) << "half a file";
        fs::last_write_time(path, when);
        return path;
    };
    const std::string day_name = file().filename().string();
    // The names the store may remove are a dot, the day file's name, twelve hex digits and ".tmp".
    const auto stale = leave("." + day_name + ".0123456789ab.tmp", old_time);
    const auto stale_too = leave("." + day_name + ".ffffffffffff.tmp", old_time);
    // A write under way in another process, another file's temporary, and names not ours.
    const auto fresh =
        leave("." + day_name + ".abcdefabcdef.tmp", fs::file_time_type::clock::now());
    const auto other_file = leave(".records_2026-12-14.json.0123456789ab.tmp", old_time);
    // The middle part has twelve characters too, but not all are hex digits, so the length alone
    // must not decide.
    const auto not_ours = leave("." + day_name + ".notanid12345.tmp", old_time);
    const auto user_file = leave(day_name + ".tmp", old_time);

    ASSERT_TRUE(store->add_record(settled("2026-12-15 09:00:00", BetStatus::WON), DAY).ok());
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_FALSE(fs::exists(stale_too));
    for (const auto& kept : {fresh, other_file, not_ours, user_file}) {
        EXPECT_TRUE(fs::exists(kept)) << kept;
    }
    EXPECT_EQ(store->load_records(DAY).size(), 1u);
}

// Two writers add 500 records each while a third thread lists and deletes. Every change reads and
// rewrites the whole day, so any overlap between two changes would lose a record.
TEST_F(RecordsStoreTest, ConcurrentAddsAndDeletesLoseNothing) {
    constexpr int PER_WRITER = 500;
    // Each writer fills only its own list, so the lists need no lock and are read only after the
    // threads have been joined.
    std::vector<std::string> ids[2];
    std::set<std::string> deleted;
    std::mutex deleted_mutex;
    auto writer = [&](int w) {
        for (int i = 0; i < PER_WRITER; ++i) {
            auto r = create_demo_record(std::to_string(i), 1, "冠军", 1, {w + 1}, 1.0, *clock);
            ids[w].push_back(r.id);
            ASSERT_TRUE(store->add_record(r, DAY).ok());
        }
    };
    std::atomic<bool> writers_done{false};
    std::thread deleter([&] {
        while (!writers_done) {
            const auto listed = store->load_records(DAY);
            if (listed.size() > 3) {
                // A victim from the middle is neither the newest nor the oldest record, so
                // neighbours on both sides must survive the rewrite.
                const std::string victim = listed[listed.size() / 2].id;
                const auto gone = store->delete_record_by_id(victim, DAY);
                ASSERT_TRUE(gone.ok());
                // An id is noted only when the store confirms the removal, which keeps the final
                // sum honest.
                if (gone.value()) {
                    std::lock_guard lock(deleted_mutex);
                    deleted.insert(victim);
                }
            }
            std::this_thread::yield();
        }
    });
    std::thread w0(writer, 0), w1(writer, 1);
    w0.join();
    w1.join();
    // Set only after both writers have ended, so deletes overlap with adds for the whole run.
    writers_done = true;
    deleter.join();

    const auto parsed = parse_json(*read_file(file()));
    ASSERT_TRUE(parsed && parsed->is_array());
    std::set<std::string> present;
    for (const auto& r : store->load_records(DAY)) present.insert(r.id);
    for (const auto& list : ids) {
        for (const auto& id : list) EXPECT_NE(present.count(id) + deleted.count(id), 0u) << id;
    }
    // The loop above shows that no id is missing from both sets; the sum of exactly 1000 adds that
    // no deleted record came back.
    EXPECT_EQ(present.size() + deleted.size(), 2u * PER_WRITER);
}

TEST_F(RecordsStoreTest, OnFlushStoreWritesADayWhenAnotherDayIsTouchedOrAtFlush) {
    // `deferred` and the fixture's `store` share a folder. The first holds changes in memory,
    // while the second writes at once and here shows what has reached the disk.
    RecordsStore deferred(dir.path(), clock, RecordsStore::Persistence::ON_FLUSH);
    const Day next = Day(std::chrono::sys_days(DAY) + std::chrono::days(1));
    const auto first = settled("2026-12-15 10:00:00", BetStatus::WON);
    const auto second = settled("2026-12-15 10:01:00", BetStatus::LOST);
    ASSERT_TRUE(deferred.add_record(first, DAY).ok());
    ASSERT_TRUE(deferred.add_record(second, DAY).ok());
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_EQ(deferred.load_records(DAY), (std::vector{second, first}));
    EXPECT_DOUBLE_EQ(deferred.today_profit_loss(DAY), first.profit_loss + second.profit_loss);

    // Two days are held in memory: neither is on disk yet.
    ASSERT_TRUE(deferred.add_record(first, next).ok());
    EXPECT_FALSE(fs::exists(file()));
    // A third day lets the oldest go, to its file.
    const Day after_next = Day(std::chrono::sys_days(next) + std::chrono::days(1));
    // A mere read of a third day is enough to push out the oldest. `next` stays in memory until
    // the flush.
    EXPECT_TRUE(deferred.load_records(after_next, false).empty());
    EXPECT_EQ(store->load_records(DAY, false), (std::vector{second, first}));
    EXPECT_FALSE(fs::exists(store->day_file(next)));
    ASSERT_TRUE(deferred.flush().ok());
    EXPECT_EQ(store->load_records(next, false), std::vector{first});

    // Back on a day already written, a change starts from what its file holds.
    const auto third = settled("2026-12-15 10:02:00", BetStatus::WON);
    ASSERT_TRUE(deferred.add_record(third, DAY).ok());
    // The day had left memory, so it starts from second and first in its file. Adding third and
    // removing second leaves third and first.
    ASSERT_TRUE(deferred.delete_record_by_id(second.id, DAY).value());
    ASSERT_TRUE(deferred.flush().ok());
    EXPECT_EQ(store->load_records(DAY, false), (std::vector{third, first}));

    // Back and forth between two days, as a replay does after midnight: each keeps its own
    // changes, whichever way it was last changed.
    ASSERT_TRUE(deferred.add_record(second, next).ok());
    EXPECT_EQ(deferred.load_records(DAY, false), (std::vector{third, first}));
    // A save replaces all that `next` held. Both days have contained bets with the same ids, so a
    // change applied to the wrong day would show up in the comparisons below.
    ASSERT_TRUE(deferred.save_records({third}, next).ok());
    EXPECT_EQ(deferred.load_records(DAY, false), (std::vector{third, first}));
    ASSERT_TRUE(deferred.delete_record_by_id(first.id, DAY).value());
    EXPECT_EQ(deferred.load_records(next, false), std::vector{third});
    EXPECT_EQ(deferred.load_records(DAY, false), std::vector{third});
    ASSERT_TRUE(deferred.flush().ok());
    EXPECT_EQ(store->load_records(next, false), std::vector{third});
    EXPECT_EQ(store->load_records(DAY, false), std::vector{third});
}

TEST_F(RecordsStoreTest, OnFlushStoreHandsEachDayOverOnceItIsLetGoInTheOrderOfTheDays) {
    RecordsStore deferred(dir.path(), clock, RecordsStore::Persistence::ON_FLUSH);
    // Filled by the callback with copies, since a span does not own the records it shows.
    std::vector<std::vector<BetRecord>> handed;
    deferred.on_day_left(
        [&](std::span<const BetRecord> day) { handed.emplace_back(day.begin(), day.end()); });
    const auto day_after = [](Day day, int days) {
        return Day(std::chrono::sys_days(day) + std::chrono::days(days));
    };
    // Enough bets a day that the room before the first runs out several times.
    std::vector<std::vector<BetRecord>> newest_first(3);
    for (int d = 0; d < 3; ++d) {
        for (int i = 0; i < 40; ++i) {
            auto r = settled("2026-12-15 10:00:00", i % 3 ? BetStatus::LOST : BetStatus::WON);
            r.issue = std::to_string(d) + "-" + std::to_string(i);
            ASSERT_TRUE(deferred.add_record(r, day_after(DAY, d)).ok());
            // The expected list is kept the way the store keeps its own, with the newest bet in
            // front.
            newest_first[d].insert(newest_first[d].begin(), r);
            // Just after midnight a replay settles the day before: it stays in memory.
            if (d > 0 && i == 0) {
                EXPECT_EQ(deferred.load_records(day_after(DAY, d - 1), false).size(), 40u);
            }
        }
        EXPECT_EQ(deferred.load_records(day_after(DAY, d), false), newest_first[d]);
    }
    // The delete reaches the last day before it is handed over, so the callback must see the day
    // as it finally stands.
    ASSERT_TRUE(deferred.delete_record_by_id(newest_first[2][5].id, day_after(DAY, 2)).value());
    newest_first[2].erase(newest_first[2].begin() + 5);
    // The third day let the first go; the other two go at the end, the older first.
    ASSERT_EQ(handed.size(), 1u);
    // Releasing writes the remaining days and also passes them to the callback. Comparing the
    // complete list then proves the order, the contents and that no day was handed over twice.
    ASSERT_TRUE(deferred.release_days().ok());
    EXPECT_EQ(handed, newest_first);
    for (int d = 0; d < 3; ++d) {
        EXPECT_EQ(store->load_records(day_after(DAY, d), false), newest_first[d]) << d;
    }
}
