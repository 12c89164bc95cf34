/*
 * Runs RunLog in real temporary folders, with a ManualClock fixing the day and time most lines
 * carry, so that expected files can be compared byte for byte. Lines pass through a queue: a test
 * must either let go of the last holder of the log or call flush before it reads a day file back.
 * The helpers turn literals into times and days and read the folder as it stands on disk. Together
 * the tests cover the choice of file, appending, the thirty-day limit, a folder that cannot be
 * made, many writers at once and a disk that fills up.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "core/files.hpp"
#include "core/run_log.hpp"
#include "core_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace zelmoro::core {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The result is dereferenced unchecked, here and in day below, so pass only literals that parse.
TimePoint at(const char* local) { return *parse_local_time(local); }

Day day(const char* text) { return *parse_day(text); }

// A file that cannot be read yields a marker text, so a comparison fails with a readable message
// instead of dereferencing an empty result.
std::string content(const fs::path& folder, const char* day_text) {
    return read_file(RunLog::day_file(folder, day(day_text))).value_or("<missing>");
}

// A set, because directory iteration has no defined order.
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// The temporary stream closes at the end of the statement, so the text is in the file when this
// returns.
void touch(const fs::path& path) { std::ofstream(path) << "earlier\n"; }

TEST(RunLog, EachLineGoesToTheFileOfItsLocalDay) {
    TempDir dir;
    const auto folder = dir.path() / "data" / "logs";
    auto clock = std::make_shared<ManualClock>(at("2026-03-10 23:59:59"));
    {
        auto log = RunLog::open(folder, clock);
        ASSERT_TRUE(log.ok()) << log.error();
        (*log)->write(RunEvent::DRAW, "第 20260310-1 期开奖 3 1 4");
        // 23:59:59 plus two seconds is 00:00:01 on the 11th. The first line must still carry the
        // 10th, so the time has to be taken when write is called, not when the queue is written
        // out.
        clock->advance(2s);
        (*log)->write(RunEvent::BET, "模拟 期号 20260311-1\n[2,5,8]");
        (*log)->write(RunEvent::WATCHDOG, "三期没有新开奖");
    }  // closing writes out what is queued

    EXPECT_EQ(content(folder, "2026-03-10"),
              "2026-03-10 23:59:59.000 开奖 第 20260310-1 期开奖 3 1 4\n");
    // The line break inside the bet text comes out as a blank, which keeps one event on one line.
    EXPECT_EQ(content(folder, "2026-03-11"),
              "2026-03-11 00:00:01.000 投注 模拟 期号 20260311-1 [2,5,8]\n"
              "2026-03-11 00:00:01.000 看门狗 三期没有新开奖\n");
}

TEST(RunLog, AReopenedLogAppendsToTheDaysFile) {
    TempDir dir;
    auto clock = std::make_shared<ManualClock>(at("2026-03-10 08:00:00"));
    // Each pass destroys its log at the end of the body, so the second open finds a file that
    // already has a line and must not truncate it.
    for (const char* text : {"已手动停止", "已达止损 200.00 元"}) {
        auto log = RunLog::open(dir.path(), clock);
        ASSERT_TRUE(log.ok());
        (*log)->write(RunEvent::STOP, text);
    }
    EXPECT_EQ(content(dir.path(), "2026-03-10"),
              "2026-03-10 08:00:00.000 停止 已手动停止\n"
              "2026-03-10 08:00:00.000 停止 已达止损 200.00 元\n");
}

// Thirty days are kept, today included, whether the program ran on each of them or not; files
// that are not day files are left alone.
TEST(RunLog, KeepsThirtyDaysByDateAtOpeningAndAtEachDayChange) {
    TempDir dir;
    const auto& folder = dir.path();
    // On 10 March the window starts at 9 February: 20 days of February plus 10 of March make
    // thirty. 30 February is no date, so that name does not count as a day file and stays.
    for (const char* name :
         {"run_2026-01-30.log", "run_2026-02-08.log", "run_2026-02-09.log", "run_2026-02-10.log",
          "run_2026-03-09.log", "run_2026-02-30.log", "run_latest.log", "notes.txt"}) {
        touch(folder / name);
    }
    auto clock = std::make_shared<ManualClock>(at("2026-03-10 12:00:00"));
    auto log = RunLog::open(folder, clock);
    ASSERT_TRUE(log.ok());
    // There is no file for 10 March yet: opening clears old days but creates nothing until a line
    // is written.
    EXPECT_EQ(names_in(folder), (std::set<std::string>{"run_2026-02-09.log", "run_2026-02-10.log",
                                                       "run_2026-03-09.log", "run_2026-02-30.log",
                                                       "run_latest.log", "notes.txt"}));

    // Running on past midnight: the day that fell out goes when the first line of the new
    // day is written.
    (*log)->write(RunEvent::DRAW, "a");
    // The window now runs from 10 February to 11 March, so the file of 9 February has to go.
    clock->set(at("2026-03-11 00:00:05"));
    (*log)->write(RunEvent::DRAW, "b");
    log.value().reset();  // the last holder: the queue is written out
    EXPECT_EQ(names_in(folder),
              (std::set<std::string>{"run_2026-02-10.log", "run_2026-03-09.log",
                                     "run_2026-03-10.log", "run_2026-03-11.log",
                                     "run_2026-02-30.log", "run_latest.log", "notes.txt"}));
}

TEST(RunLog, AFolderThatCannotBeMadeIsAFailure) {
    TempDir dir;
    // A regular file stands where the parent folder should be, so creating the folder fails
    // whatever rights the user running the test has.
    touch(dir.path() / "data");
    const auto log = RunLog::open(dir.path() / "data" / "logs", std::make_shared<SystemClock>());
    ASSERT_FALSE(log.ok());
    EXPECT_NE(log.error().find("无法创建日志文件夹"), std::string::npos) << log.error();
}

TEST(RunLog, LinesFromManyThreadsStayWhole) {
    TempDir dir;
    auto clock = std::make_shared<ManualClock>(at("2026-03-10 08:00:00"));
    constexpr int THREADS = 4;
    constexpr int LINES = 500;
    {
        auto log = RunLog::open(dir.path(), clock);
        ASSERT_TRUE(log.ok());
        // Declared after log, so destroyed first: the jthreads join before the log they write to
        // goes away.
        std::vector<std::jthread> writers;
        for (int t = 0; t < THREADS; ++t) {
            // The thread number is captured by value, since the loop changes t while earlier
            // threads still run.
            writers.emplace_back([&, t] {
                for (int i = 0; i < LINES; ++i) {
                    (*log)->write(RunEvent::DECISION,
                                  "线程" + std::to_string(t) + " 第" + std::to_string(i) + "行");
                }
            });
        }
    }
    std::istringstream lines(content(dir.path(), "2026-03-10"));
    const std::regex whole(R"(2026-03-10 08:00:00\.000 决策 线程[0-3] 第\d+行)");
    std::set<std::string> seen;
    for (std::string line; std::getline(lines, line);) {
        EXPECT_TRUE(std::regex_match(line, whole)) << line;
        // The time is the same on all lines, so the rest identifies them: 4 threads times 500
        // lines must give 2000 distinct texts, and a lost line makes the set smaller.
        seen.insert(line.substr(line.find("线程")));
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(THREADS * LINES));
}

// A full disk for a while (here a cap on the size of files): the lines of that time are left
// out whole, never torn; standard error says so once when it starts and once when it ends,
// and the file notes the gap.
TEST(RunLog, AFullDiskLeavesLinesOutWholeAndSaysSoOnceEachWay) {
    SKIP_ON_WINDOWS("file size limits (rlimit) for a disk that fills up");
    TempDir dir;
    auto clock = std::make_shared<ManualClock>(at("2026-03-10 22:50:00"));
    auto log = RunLog::open(dir.path(), clock);
    ASSERT_TRUE(log.ok());
    std::string expected;
    // Enough before the cap that what standard error says fits under it too.
    for (int i = 0; i < 100; ++i) {
        (*log)->write(RunEvent::DRAW, "第 " + std::to_string(i) + " 期开奖");
        expected += "2026-03-10 22:50:00.000 开奖 第 " + std::to_string(i) + " 期开奖\n";
    }
    (*log)->flush();
    const auto file = RunLog::day_file(dir.path(), day("2026-03-10"));
    ASSERT_EQ(read_file(file), expected);

    ::testing::internal::CaptureStderr();
    {
        // Twenty bytes do not even hold the date and time a line starts with, so whatever part
        // gets written must be taken back for the file to match below.
        const FileSizeLimit full(fs::file_size(file) + 20);  // the next line fits only in part
        clock->set(at("2026-03-10 22:50:10"));
        for (int i = 0; i < 30; ++i) {
            (*log)->write(RunEvent::DRAW, "满盘时的第 " + std::to_string(i) + " 行");
            clock->advance(1s);
        }
        (*log)->flush();
    }
    clock->set(at("2026-03-10 22:53:00"));
    (*log)->write(RunEvent::DRAW, "恢复后");
    (*log)->flush();
    const std::string said = ::testing::internal::GetCapturedStderr();

    // The note about the gap has the time of recovery, names the time of the first lost line,
    // 22:50:10, and comes before the first line that fits again.
    EXPECT_EQ(read_file(file), expected +
                                   "2026-03-10 22:53:00.000 错误 运行日志自 2026-03-10 22:50:10 "
                                   "起有 30 行未能写入\n"
                                   "2026-03-10 22:53:00.000 开奖 恢复后\n");
    // Two line breaks mean two messages, although 30 lines failed.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 2) << said;
    EXPECT_NE(said.find("运行日志无法写入"), std::string::npos) << said;
    EXPECT_NE(said.find("30 行未能写入，现已恢复写入"), std::string::npos) << said;
}

}  // namespace
}  // namespace zelmoro::core
