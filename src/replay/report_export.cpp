#include "replay/report_export.hpp"

#include <map>

#include "core/numbers.hpp"
#include "core/utf8_path.hpp"

namespace zelmoro::replay {
namespace {

std::string csv_field(const std::string& text) {
    if (text.find_first_of(",\"\n\r") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        quoted += c;
        if (c == '"') quoted += '"';
    }
    return quoted + "\"";
}

std::string csv_line(std::initializer_list<std::string> fields) {
    std::string line;
    for (const auto& f : fields) line += (line.empty() ? "" : ",") + csv_field(f);
    return line + "\n";
}

std::string codes_text(const std::vector<int>& codes) {
    std::string out;
    for (int c : codes) out += (out.empty() ? "" : " ") + std::to_string(c);
    return out;
}

std::string stretch_text(const Stretch& s) {
    return "期号 " + s.from_issue + "（" + s.from_time + "）至 " + s.to_issue + "（" + s.to_time +
           "）";
}

// The running result at the end of each day that had a settled bet.
std::map<std::string, double> day_closes(const ReplayReport& report) {
    std::map<std::string, double> closes;
    for (const auto& point : report.curve) closes[point.bet_time.substr(0, 10)] = point.running;
    return closes;
}

}  // namespace

std::string bets_csv(std::span<const SetResult> sets) {
    std::string out = csv_line({"设置", "期号", "投注时间", "位置", "号码", "单注", "总额", "赔率",
                                "状态", "盈亏", "累计盈亏"});
    for (const auto& set : sets) {
        double running = 0.0;
        for (const auto& r : set.records) {
            running = core::round_to(running + r.profit_loss, 2);
            out +=
                csv_line({set.set.label, r.issue, r.bet_time, r.position_name, codes_text(r.codes),
                          core::format_fixed(r.unit_amount, 2), core::format_fixed(r.amount, 2),
                          core::format_fixed(r.odds, 3), std::string(core::value_of(r.status)),
                          core::format_fixed(r.profit_loss, 2), core::format_fixed(running, 2)});
        }
    }
    return out;
}

std::string comparison_csv(std::span<const SetResult> sets, std::span<const std::size_t> order) {
    std::string header = csv_field("设置");
    for (const auto figure : ALL_FIGURES) header += "," + csv_field(figure_title(figure));
    std::string out = header + "\n";
    for (const auto i : order) {
        std::string line = csv_field(sets[i].set.label);
        for (const auto figure : ALL_FIGURES) {
            line += "," + csv_field(figure_text(sets[i].report, figure));
        }
        out += line + "\n";
    }
    return out;
}

std::string report_text(const ReplayResult& result, const std::string& lottery_name) {
    std::string out;
    if (!result.span_note.empty()) out += result.span_note + "\n";
    if (result.cancelled) out += "回测已取消：以下只含取消前回放的部分\n";
    for (const auto& set : result.sets) {
        const auto& r = set.report;
        out += "设置「" + set.set.label + "」· " + lottery_name + "\n";
        out += "  最终盈亏 " + core::format_signed(r.final_profit_loss) + " 元 · 胜率 " +
               core::format_fixed(r.win_rate, 1) + "% · " + std::to_string(r.bets) + " 注（中 " +
               std::to_string(r.wins) + " · 未中 " + std::to_string(r.losses) + " · 未结算 " +
               std::to_string(r.pending) + "）· " + std::to_string(r.days) + " 天，日均 " +
               core::format_fixed(r.bets_per_day, 2) + " 注\n";
        out += "  最大回撤 " + core::format_fixed(r.max_drawdown, 2) + " 元";
        if (r.max_drawdown > 0) out += "：" + stretch_text(r.drawdown_at);
        out += "\n  最长连输 " + std::to_string(r.longest_losing_run) + " 期";
        if (r.longest_losing_run > 0) out += "：" + stretch_text(r.losing_run_at);
        out += "\n  最深倍投第 " + std::to_string(r.deepest_ladder_step) + " 级 · 最大单注 " +
               core::format_fixed(r.largest_stake, 2) + " 元 · 所需本金 " +
               core::format_fixed(r.bankroll_needed, 2) + " 元";
        if (!r.lowest_point_time.empty()) out += "（最低点 " + r.lowest_point_time + "）";
        out += "\n  止盈触发 " + std::to_string(r.profit_target_stops) + " 次 · 止损触发 " +
               std::to_string(r.loss_limit_stops) + " 次\n";
        if (result.chat_requests_planned > 0) {
            out += "  AI请求 " + std::to_string(set.chat_requests_made) + " 次\n";
        }
        std::string closes;
        for (const auto& [day, running] : day_closes(r)) {
            closes += (closes.empty() ? "" : " · ") + day + " " + core::format_signed(running);
        }
        if (!closes.empty()) out += "  每日收盘累计：" + closes + "\n";
    }
    if (result.sets.size() > 1) {
        out += "对比：\n";
        std::vector<const ReplayReport*> reports;
        for (const auto& set : result.sets) reports.push_back(&set.report);
        const auto order = order_by(reports, Figure::FINAL_PROFIT_LOSS, true);
        std::string header = "  设置";
        for (const auto figure : ALL_FIGURES) header += " | " + figure_title(figure);
        out += header + "\n";
        for (const auto i : order) {
            std::string line = "  " + result.sets[i].set.label;
            for (const auto figure : ALL_FIGURES) {
                line += " | " + figure_text(result.sets[i].report, figure);
            }
            out += line + "\n";
        }
    }
    if (result.chat_requests_planned > 0) {
        out += "AI请求计划至多 " + std::to_string(result.chat_requests_planned) + " 次\n";
    }
    out += "回测已保存：" + core::utf8_text(result.folder) + "\n";
    return out;
}

}  // namespace zelmoro::replay
