#include "platform_ledger.hpp"

#include "core/files.hpp"
#include "core/json_value.hpp"
#include "core/numbers.hpp"
#include "core/random.hpp"
#include "core/text.hpp"

namespace zelmoro::sandbox {

PlatformAccount demo_platform_account() { return {"demo", "demo1234", 10000.0}; }

core::Result<std::vector<PlatformAccount>> load_platform_accounts(
    const std::filesystem::path& path) {
    using Accounts = core::Result<std::vector<PlatformAccount>>;
    const auto text = core::read_file(path);
    if (!text) {
        return Accounts::failure("cannot read " + path.string());
    }
    const auto json = core::parse_json(*text);
    if (!json || !json->is_array()) {
        return Accounts::failure(path.string() + ": expected a JSON array of accounts");
    }
    std::vector<PlatformAccount> accounts;
    for (const auto& item : *json) {
        PlatformAccount account;
        account.name = core::trim(core::json_text_member(item, "account").value_or(""));
        account.password = core::json_text_member(item, "password").value_or("");
        account.balance = core::json_real_member(item, "balance").value_or(account.balance);
        if (account.name.empty() || account.password.empty() || account.balance < 0) {
            return Accounts::failure(path.string() +
                                     ": every account needs an account name, a password and "
                                     "a balance of at least 0");
        }
        accounts.push_back(std::move(account));
    }
    return Accounts::success(std::move(accounts));
}

PlatformLedger::PlatformLedger(const DrawWorld& world, const std::vector<PlatformAccount>& accounts)
    : world_(world) {
    for (const auto& account : accounts) {
        books_[account.name] = Book{account.password, core::round_to(account.balance, 2), {}};
    }
}

bool PlatformLedger::check_password(const std::string& account, const std::string& password) const {
    const std::lock_guard lock(mutex_);
    const auto it = books_.find(account);
    return it != books_.end() && it->second.password == password;
}

std::optional<double> PlatformLedger::balance(const std::string& account, core::TimePoint now) {
    const std::lock_guard lock(mutex_);
    const auto it = books_.find(account);
    if (it == books_.end()) {
        return std::nullopt;
    }
    settle(it->second, now);
    return it->second.balance;
}

std::vector<PlacedBet> PlatformLedger::bets(const std::string& account, core::TimePoint now) {
    const std::lock_guard lock(mutex_);
    const auto it = books_.find(account);
    if (it == books_.end()) {
        return {};
    }
    settle(it->second, now);
    return it->second.bets;
}

core::Result<std::vector<std::string>> PlatformLedger::place(const std::string& account,
                                                             const core::LotteryDefinition& lottery,
                                                             const std::string& draw_number,
                                                             std::int64_t period,
                                                             const std::vector<Stake>& stakes,
                                                             core::TimePoint now) {
    using Ids = core::Result<std::vector<std::string>>;
    const std::lock_guard lock(mutex_);
    const auto it = books_.find(account);
    if (it == books_.end()) {
        return Ids::failure("账号不存在");
    }
    auto& book = it->second;
    settle(book, now);
    double total = 0;
    for (const auto& stake : stakes) {
        total += stake.amount;
    }
    total = core::round_to(total, 2);
    if (total > book.balance) {
        return Ids::failure("余额不足");
    }
    book.balance = core::round_to(book.balance - total, 2);
    std::vector<std::string> ids;
    for (const auto& stake : stakes) {
        PlacedBet bet;
        bet.id = core::new_record_id();
        bet.lottery = &lottery;
        bet.draw_number = draw_number;
        bet.period = period;
        bet.position = stake.position;
        bet.code = stake.code;
        bet.amount = stake.amount;
        bet.odds = stake.odds;
        ids.push_back(bet.id);
        book.bets.push_back(std::move(bet));
    }
    return Ids::success(std::move(ids));
}

void PlatformLedger::settle(Book& book, core::TimePoint now) const {
    const auto drawn = world_.latest_period(now);
    for (auto& bet : book.bets) {
        if (bet.state != PlacedBet::State::pending || bet.period > drawn) {
            continue;
        }
        const auto numbers = world_.numbers_of(*bet.lottery, bet.period);
        bet.drawn = numbers.at(static_cast<std::size_t>(bet.position - 1));
        if (*bet.drawn == bet.code) {
            bet.state = PlacedBet::State::won;
            bet.payout = core::round_to(bet.amount * bet.odds, 2);
            book.balance = core::round_to(book.balance + bet.payout, 2);
        } else {
            bet.state = PlacedBet::State::lost;
        }
    }
}

}  // namespace zelmoro::sandbox
