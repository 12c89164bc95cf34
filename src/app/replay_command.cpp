// The terminal's replay: past days of the draw-data service through the live engine in
// simulate mode, with the settings of config.json or of the given files, and the report.
#include "app/replay_command.hpp"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/app_paths.hpp"
#include "core/catalogue.hpp"
#include "core/clock.hpp"
#include "core/files.hpp"
#include "core/json_value.hpp"
#include "core/numbers.hpp"
#include "core/os/console.hpp"
#include "core/outcome.hpp"
#include "core/settings_file.hpp"
#include "core/utf8_path.hpp"
#include "replay/replay_runner.hpp"
#include "replay/report_export.hpp"

namespace zelmoro::app {
namespace {

namespace fs = std::filesystem;

constexpr const char* USAGE =
    "用法: zelmoro-terminal replay --lottery CODE --from YYYY-MM-DD --to YYYY-MM-DD\n"
    "                              [--strategy ai|expert] [--settings FILE]... [--csv FILE]\n"
    "                              [--seed N] [--chat [--yes]]\n"
    "\n"
    "以模拟方式把过去几天的开奖逐期回放给自动投注引擎（与实盘同一套策略、结算、保护与每日止盈止损，\n"
    "跨过午夜照常投注；止盈止损或保护停止后，次日早上重新启动并接着倍投），并打印报告：最终盈亏、\n"
    "最大回撤及其位置、最长连输、最深倍投级、最大单注（每码）与最大一注总额、所需本金（同时投出的\n"
    "最多金额）、胜率、日均注数、各类停止次数，以及未运行的日子和原因。\n"
    "开奖数据取自设置与 ZELMORO_API_BASE 所指的开奖服务；\n"
    "过去某天的开奖取一次后存于 data/replay_draws，再次回测不再联网。\n"
    "设置文件按所选彩种换算（平台彩种、专家计划）；该彩种没有的位置或码数会被拒绝。\n"
    "每次回测保存在 data/replays/<编号>/，不会写入实盘的每日记录。\n"
    "\n"
    "  --lottery CODE     彩种代码，例如 10037（极速赛车）\n"
    "  --from DAY         第一天，YYYY-MM-DD\n"
    "  --to DAY           最后一天，YYYY-MM-DD（含当天；今天只回放已开的期）\n"
    "  --strategy S       ai（统计选码，默认不调用AI服务）或 expert（跟专家计划：专家计划表\n"
    "                     只覆盖最近的期，回测只含这一段并会说明）；默认取设置中的策略\n"
    "  --settings FILE    设置文件（config.json 格式）；默认为程序的 config.json。\n"
    "                     可给多次：每个文件一组设置，同一段日子并排对比\n"
    "  --csv FILE         另存每注一行的 CSV（含表头）\n"
    "  --seed N           统计选码的随机种子（默认 1；同一种子回放结果相同）\n"
    "  --chat             同时调用AI对话服务（Key 取自设置的 deepseek_api_key）；开始前说明\n"
    "                     最多发出多少次请求并请你确认，报告中给出实际请求次数\n"
    "  --yes              与 --chat 同用：不再询问，直接开始（供脚本使用）\n"
    "  --help             显示本说明\n";

// What parse_args gathers from the words. An absent option stays an empty optional, or an empty
// string for the lottery, so later code can tell "not given" from any given value. Once parsing
// succeeds without --help, lottery, from and to are all filled, and run_replay_command
// dereferences the two days on that promise.
struct ReplayArgs {
    std::string lottery;
    std::optional<core::Day> from, to;
    std::optional<std::string> strategy;
    std::vector<fs::path> settings_files;
    std::optional<fs::path> csv;
    std::uint64_t seed = 1;
    bool chat = false;
    bool confirmed = false;  // --yes
    bool help = false;
};

// Makes one pass over the words: switches without a value are handled first, and anything else
// takes the following word as its value. The first bad word ends the parse with a message, even
// when --help stands elsewhere on the line. A repeated option overwrites the earlier one, except
// --settings, which adds another file.
core::Result<ReplayArgs> parse_args(std::span<const std::string> args) {
    using Failure = core::Result<ReplayArgs>;
    ReplayArgs parsed;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string flag = args[i];
        if (flag == "--help" || flag == "-h") {
            parsed.help = true;
            continue;
        }
        if (flag == "--chat" || flag == "--yes") {
            (flag == "--chat" ? parsed.chat : parsed.confirmed) = true;
            continue;
        }
        // Runs before the name is compared with the known options, so an unknown word at the very
        // end lands here too; that is why the message names both causes. The word that follows is
        // taken as the value even if it begins with dashes.
        if (i + 1 >= args.size()) return Failure::failure("缺少 " + flag + " 的值，或未知参数");
        const std::string value = args[++i];
        if (flag == "--lottery") {
            parsed.lottery = value;
        } else if (flag == "--from" || flag == "--to") {
            // Only the form of each day is checked here; the two days are not compared with each
            // other.
            const auto day = core::parse_day(value);
            if (!day) return Failure::failure(flag + " 需为 YYYY-MM-DD 日期：" + value);
            (flag == "--from" ? parsed.from : parsed.to) = day;
        } else if (flag == "--strategy") {
            if (value != "ai" && value != "expert") {
                return Failure::failure("--strategy 只能是 ai 或 expert：" + value);
            }
            parsed.strategy = value;
        } else if (flag == "--settings") {
            parsed.settings_files.push_back(core::utf8_path(value));
        } else if (flag == "--csv") {
            parsed.csv = core::utf8_path(value);
        } else if (flag == "--seed") {
            // The sign is tested before the cast because a negative number would wrap round: -1
            // would turn into the seed 18446744073709551615.
            const auto seed = core::parse_whole_number(value);
            if (!seed || *seed < 0) return Failure::failure("--seed 需为非负整数：" + value);
            parsed.seed = static_cast<std::uint64_t>(*seed);
        } else {
            return Failure::failure("未知参数 " + flag);
        }
    }
    // Help leaves before the required options are checked, so a lone --help succeeds. The days may
    // then be empty, and the caller must deal with help before it touches them.
    if (parsed.help) return core::Result<ReplayArgs>::success(std::move(parsed));
    if (parsed.lottery.empty()) return Failure::failure("缺少 --lottery");
    if (!parsed.from || !parsed.to) return Failure::failure("缺少 --from 或 --to");
    if (parsed.confirmed && !parsed.chat) return Failure::failure("--yes 只与 --chat 同用");
    return core::Result<ReplayArgs>::success(std::move(parsed));
}

// A settings file is a couple of kilobytes; past this, whatever it is, it is not one.
constexpr std::size_t MAX_SETTINGS_FILE_BYTES = std::size_t{64} << 20;

// A settings file as the program reads it, except that a file that does not read, and a
// stake ladder that is not a list of positive amounts, are errors here rather than defaults.
core::Result<core::AppSettings> read_settings_file(const fs::path& path) {
    using Failure = core::Result<core::AppSettings>;
    const auto text = core::read_regular_file(path, MAX_SETTINGS_FILE_BYTES);
    if (!text) return Failure::failure("无法读取设置文件：" + text.error());
    const auto parsed = core::parse_json(*text);
    if (!parsed || !parsed->is_object()) {
        return Failure::failure("设置文件不是 JSON 对象：" + core::utf8_text(path));
    }
    // A file without this key passes; only a ladder that is present is checked.
    if (const auto* ladder = core::json_member(*parsed, "martingale_amounts")) {
        bool valid = ladder->is_array() && !ladder->empty();
        // Once the value has proved not to be a filled list, an empty array is walked instead, so
        // the loop body never sees the members of something else.
        for (const auto& amount : valid ? *ladder : core::Json::array()) {
            // Each amount must convert to a number and then pass ladder_holds after rounding. The
            // results are and-ed together, so one bad amount condemns the whole ladder and no
            // later amount can restore it.
            const auto value = core::json_to_real(amount);
            // As the settings file rounds it, so no amount quietly turns the ladder to defaults.
            valid = valid && value && core::ladder_holds(core::round_half_even(*value));
        }
        if (!valid) {
            return Failure::failure("设置文件 " + core::utf8_text(path) +
                                    " 的倍投金额 martingale_amounts 格式错误：需为正数列表");
        }
    }
    return core::Result<core::AppSettings>::success(core::settings_from_json(*parsed));
}

// Builds one set per --settings file, in the order given and labelled with the file's name, or a
// single set when no file was named. A successful answer therefore holds at least one set, which
// lets run_replay_command call front() on it. The first file that cannot be read ends the whole
// command.
core::Result<std::vector<replay::SettingsSet>> settings_sets(const ReplayArgs& args) {
    using Failure = core::Result<std::vector<replay::SettingsSet>>;
    std::vector<replay::SettingsSet> sets;
    if (args.settings_files.empty()) {
        const fs::path config = core::get_config_dir() / "config.json";
        // A missing config.json is no error and gives the loaded settings under another label, but
        // one that exists goes through the strict reader and can stop the command.
        if (fs::exists(config)) {
            auto read = read_settings_file(config);
            if (!read) return Failure::failure(read.error());
            sets.push_back({"config.json", *read});
        } else {
            sets.push_back({"默认设置", core::load_settings()});
        }
    }
    for (const auto& file : args.settings_files) {
        auto read = read_settings_file(file);
        if (!read) return Failure::failure(read.error());
        sets.push_back({core::utf8_text(file.filename()), *read});
    }
    // The command line wins over the files. The lottery is set in every set, so sets compared side
    // by side share one; the strategy is replaced only if --strategy was given, so otherwise each
    // file keeps its own.
    for (auto& set : sets) {
        if (args.strategy) set.settings.bet_strategy = *args.strategy;
        set.settings.lot_code = args.lottery;
    }
    return core::Result<std::vector<replay::SettingsSet>>::success(std::move(sets));
}

// The chat service is paid by the request: the user agrees to the bound before the first one.
bool chat_agreed(const ReplayArgs& args, int planned) {
    std::printf("AI辅助回测最多将调用AI对话服务 %d 次\n", planned);
    // The bound has been printed by now, so a scripted run with --yes still leaves it in its
    // output.
    if (args.confirmed) return true;
    // With input from a pipe or a file there is nobody to ask, so the answer is no rather than a
    // read of whatever the pipe holds.
    if (!core::os::stdin_is_terminal()) return false;
    std::printf("继续？[y/N] ");
    // The prompt ends without a newline, so a buffered stdout could hold it back while the program
    // already waits for the answer.
    std::fflush(stdout);
    char answer[16] = {};
    // Only the first character counts, so "yes" agrees as "y" does. An empty line, a leading space
    // or the end of input declines.
    return std::fgets(answer, sizeof answer, stdin) && (answer[0] == 'y' || answer[0] == 'Y');
}

// Hands the status back so that callers can report and return in one statement. Status 2 marks a
// command refused before the replay starts and adds the pointer to the help; status 1 marks a
// failure from the replay's start onwards.
int fail(const std::string& message, int status) {
    std::fprintf(stderr, "zelmoro-terminal replay: %s\n", message.c_str());
    if (status == 2) std::fprintf(stderr, "zelmoro-terminal replay --help 查看用法\n");
    return status;
}

}  // namespace

// Everything that can refuse the command comes before the replay: the words, the settings, the CSV
// target, the runner's preparation and the consent to chat requests. The plan and the report go to
// stdout, while progress and errors go to stderr, so redirected output does not mix them.
int run_replay_command(std::span<const std::string> words) {
    const auto args = parse_args(words);
    if (!args) return fail(args.error(), 2);
    if (args->help) {
        std::fputs(USAGE, stdout);
        // The folders this copy really uses: a build folder, or an installed program's home.
        const auto layout = core::get_app_layout();
        std::printf("\n程序的 config.json：%s\ndata 文件夹：%s\n",
                    core::utf8_text(layout.config_dir / "config.json").c_str(),
                    core::utf8_text(layout.data_root / "data").c_str());
        return 0;
    }
    auto sets = settings_sets(*args);
    if (!sets) return fail(sets.error(), 2);
    // Said now rather than after a replay that may take minutes.
    if (args->csv) {
        if (auto writable = core::check_replaceable(*args->csv); !writable) {
            return fail("无法写入 CSV：" + writable.error(), 2);
        }
    }

    replay::ReplayRequest request{.lot_code = args->lottery,
                                  .from = *args->from,
                                  .to = *args->to,
                                  .sets = std::move(*sets),
                                  .chat_assisted = args->chat,
                                  .seed = args->seed,
                                  .threads = 0};
    // One environment serves all the sets, so the request timeout of the first set applies to the
    // others too.
    const double timeout = request.sets.front().settings.request_timeout;
    // The request is passed without a move because its sets are counted again for the heading
    // below.
    replay::ReplayRunner runner(request,
                                replay::ReplayEnvironment::live(core::get_data_dir(), timeout));
    // Preparation has to come before run: its plan supplies the day and period counts of the
    // heading and the number of chat requests the user is asked to accept.
    const auto plan = runner.prepare();
    if (!plan) return fail(plan.error(), 2);
    const auto& lottery = core::get_lottery(args->lottery);
    std::printf("回测 %s · %s 至 %s · %zu 天 %d 期 · %zu 组设置 · 开奖数据 %s\n",
                lottery.name.c_str(), core::format_day(*args->from).c_str(),
                core::format_day(*args->to).c_str(), plan->days.size(), plan->periods,
                request.sets.size(), core::API_BASE().c_str());
    if (args->chat && !chat_agreed(*args, plan->chat_requests_planned)) {
        return fail("未确认AI请求次数，回测没有开始（无人值守时加 --yes）", 2);
    }
    // Progress goes to stderr, so the heading is pushed out first; a redirected stdout could
    // otherwise show it after the progress lines.
    std::fflush(stdout);

    // Prints a line only when the first set reaches the last period of a day. Three sets over five
    // days thus give five lines rather than fifteen.
    const auto result = runner.run([](const replay::ReplayProgress& p) {
        if (p.set_index == 0 && p.period == p.periods_in_day) {
            std::fprintf(stderr, "已回放 %s（%zu/%zu 天）\n", p.day.c_str(), p.day_number,
                         p.day_count);
        }
    });
    if (!result) return fail(result.error(), 1);
    std::fputs(replay::report_text(*result, lottery.name).c_str(), stdout);
    if (args->csv) {
        // The report is already on stdout at this point, so a failed CSV write costs the file and
        // the exit status but not the figures.
        if (auto written = replay::write_bets_csv(result->sets, *args->csv); !written) {
            return fail("无法写入 " + core::utf8_text(*args->csv) + "：" + written.error(), 1);
        }
        std::printf("每注明细已写入 %s\n", core::utf8_text(*args->csv).c_str());
    }
    return 0;
}

}  // namespace zelmoro::app
