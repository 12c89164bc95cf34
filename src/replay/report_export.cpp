#include "replay/report_export.hpp"

#include <algorithm>
#include <fstream>
#include <string_view>

#include "core/files.hpp"
#include "core/numbers.hpp"
#include "core/utf8_path.hpp"

namespace zelmoro::replay {
namespace {

void append_csv_field(std::string& line, std::string_view text) {
    const bool plain = std::none_of(text.begin(), text.end(), [](char c) {
        return c == ',' || c == '"' || c == '\n' || c == '\r';
    });
    if (plain) {
        line += text;
        return;
    }
    line += '"';
    for (char c : text) {
        line += c;
        if (c == '"') line += '"';
    }
    line += '"';
}

std::string csv_field(const std::string& text) {
    std::string field;
    append_csv_field(field, text);
    return field;
}

// One row a bet: built in place, as a replay writes a row for every bet of every set.
std::string csv_line(std::initializer_list<std::string_view> fields) {
    std::string line;
    bool first = true;
    for (const auto field : fields) {
        if (!first) line += ',';
        first = false;
        append_csv_field(line, field);
    }
    line += '\n';
    return line;
}

std::string codes_text(const std::vector<int>& codes) {
    std::string out;
    for (int c : codes) {
        if (!out.empty()) out += ' ';
        out += std::to_string(c);
    }
    return out;
}

std::string stretch_text(const Stretch& s) {
    return "期号 " + s.from_issue + "（" + s.from_time + "）至 " + s.to_issue + "（" + s.to_time +
           "）";
}

std::string stops_text(const ReplayReport& r) {
    std::string out = "止盈触发 " + std::to_string(stops_of(r, StopKind::PROFIT_TARGET)) +
                      " 次 · 止损触发 " + std::to_string(stops_of(r, StopKind::LOSS_LIMIT)) + " 次";
    for (const auto& [kind, count] : r.stop_counts) {
        if (kind == StopKind::PROFIT_TARGET || kind == StopKind::LOSS_LIMIT) continue;
        out += " · " + stop_kind_title(kind) + " " + std::to_string(count) + " 次";
    }
    return out;
}

std::string day_line_text(const DayLine& line) {
    if (!line.not_run.empty()) return line.day + " 未运行（" + line.not_run + "）";
    return line.day + " " + (line.close ? core::format_signed(*line.close) : "无结算");
}

}  // namespace

std::string bets_csv_header() {
    return csv_line({"设置", "期号", "投注时间", "位置", "号码", "单注(每码)", "总额", "赔率",
                     "状态", "盈亏", "累计盈亏", "备注"});
}

std::string bet_csv_row(const std::string& set_label, const core::BetRecord& r, double running) {
    return csv_line({set_label, r.issue, r.bet_time, r.position_name, codes_text(r.codes),
                     core::format_fixed(r.unit_amount, 2), core::format_fixed(r.amount, 2),
                     core::format_fixed(r.odds, 3), std::string(core::value_of(r.status)),
                     core::format_fixed(r.profit_loss, 2), core::format_fixed(running, 2),
                     r.remark});
}

core::Outcome write_bets_csv(std::span<const SetResult> sets, const std::filesystem::path& path) {
    if (auto replaceable = core::check_replaceable(path); !replaceable) return replaceable;
    // Beside the target, then renamed over it: a failed export leaves no half-written file.
    auto part = path;
    part += ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out << bets_csv_header();
        for (const auto& set : sets) {
            std::ifstream rows(set.bet_rows, std::ios::binary);
            if (!rows) {
                out.close();
                std::filesystem::remove(part);
                return core::Outcome::failure("找不到投注明细 " + core::utf8_text(set.bet_rows));
            }
            out << rows.rdbuf();
        }
        out.flush();
        if (!out) {
            out.close();
            std::error_code ignored;
            std::filesystem::remove(part, ignored);
            return core::Outcome::failure("无法写入 " + core::utf8_text(path));
        }
    }
    std::error_code ec;
    std::filesystem::rename(part, path, ec);
    if (ec) {
        std::filesystem::remove(part, ec);
        return core::Outcome::failure("无法写入 " + core::utf8_text(path));
    }
    return core::Outcome::success();
}

std::string guard_column_title(GuardColumn column) {
    switch (column) {
        case GuardColumn::LOSS_STREAK:
            return "连输停止";
        case GuardColumn::STAKE_CAP:
            return "单注上限";
        case GuardColumn::DRAWDOWN:
            return "回撤停止";
        case GuardColumn::COOLDOWN:
            return "冷静期";
    }
    return {};
}

double guard_column_value(const core::AppSettings& s, GuardColumn column) {
    switch (column) {
        case GuardColumn::LOSS_STREAK:
            return s.guard_loss_streak;
        case GuardColumn::STAKE_CAP:
            return s.guard_stake_cap;
        case GuardColumn::DRAWDOWN:
            return s.guard_drawdown;
        case GuardColumn::COOLDOWN:
            return s.guard_cooldown_minutes;
    }
    return 0.0;
}

std::string guard_column_text(const core::AppSettings& s, GuardColumn column) {
    const double value = guard_column_value(s, column);
    if (value <= 0) return "关闭";
    switch (column) {
        case GuardColumn::LOSS_STREAK:
            return core::format_amount(value) + " 期";
        case GuardColumn::COOLDOWN:
            return core::format_amount(value) + " 分钟";
        default:
            return core::format_amount(value) + " 元";
    }
}

std::string comparison_csv(std::span<const SetResult> sets, std::span<const std::size_t> order) {
    std::string header = csv_field("设置");
    for (const auto column : ALL_GUARD_COLUMNS)
        header += "," + csv_field(guard_column_title(column));
    for (const auto figure : ALL_FIGURES) header += "," + csv_field(figure_title(figure));
    std::string out = header + "\n";
    for (const auto i : order) {
        std::string line = csv_field(sets[i].set.label);
        for (const auto column : ALL_GUARD_COLUMNS) {
            line += "," + csv_field(guard_column_text(sets[i].set.settings, column));
        }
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
        out += "\n  最深倍投第 " + std::to_string(r.deepest_ladder_step) + " 级 · 最大单注(每码) " +
               core::format_fixed(r.largest_unit_stake, 2) + " 元 · 最大一注总额 " +
               core::format_fixed(r.largest_bet_total, 2) + " 元 · 所需本金 " +
               core::format_fixed(r.bankroll_needed, 2) + " 元";
        if (!r.bankroll_needed_at.empty()) {
            out += "（最多同时投出，于 " + r.bankroll_needed_at + "）";
        }
        out += "\n  " + stops_text(r) + "\n";
        if (result.chat_requests_planned > 0) {
            out += "  AI请求 " + std::to_string(set.chat_requests_made) + " 次\n";
        }
        std::string closes;
        for (const auto& line : r.day_lines) {
            closes += (closes.empty() ? "" : " · ") + day_line_text(line);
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
