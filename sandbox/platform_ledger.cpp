/*
 * Keeps balances and bets per account in memory and, when given a path, mirrors them to a JSON
 * file. A bet is taken as pending with its stake deducted, and no timer settles it: balance, bets
 * and place first settle what is drawn by the `now` they receive. The public methods hold one
 * mutex throughout, while settle and save_locked rely on the caller's lock. bet_to_json and
 * bet_from_json must stay mirror images, since one reads at startup what the other saved.
 */
#include "platform_ledger.hpp"

#include <algorithm>
#include <stdexcept>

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
        // A missing name or password becomes an empty string, and the check below then refuses the
        // whole list rather than dropping one entry. A missing balance keeps the default of 10000.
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

namespace {

// Indexed by PlacedBet::State when writing and searched when reading, so the order must match the
// enum: State::won is 1 and STATES[1] is "won".
constexpr const char* STATES[] = {"pending", "won", "lost"};

core::Json bet_to_json(const PlacedBet& bet) {
    core::Json out = {{"id", bet.id},
                      {"lot_code", bet.lottery->lot_code},
                      {"draw_number", bet.draw_number},
                      {"period", bet.period},
                      {"position", bet.position},
                      {"code", bet.code},
                      {"amount", bet.amount},
                      {"odds", bet.odds},
                      {"state", STATES[static_cast<int>(bet.state)]},
                      {"payout", bet.payout}};
    if (bet.drawn) {
        out["drawn"] = *bet.drawn;
    }
    return out;
}

// Json::at and get throw on a missing member or a wrong type; the catch turns that into nullopt,
// and restore_locked then refuses the file. Only `drawn` may be absent, as pending bets have none.
std::optional<PlacedBet> bet_from_json(const core::Json& item) {
    if (!item.is_object()) {
        return std::nullopt;
    }
    PlacedBet bet;
    try {
        bet.id = item.at("id").get<std::string>();
        bet.lottery = &core::get_lottery(item.at("lot_code").get<std::string>());
        bet.draw_number = item.at("draw_number").get<std::string>();
        bet.period = item.at("period").get<std::int64_t>();
        bet.position = item.at("position").get<int>();
        bet.code = item.at("code").get<int>();
        bet.amount = item.at("amount").get<double>();
        bet.odds = item.at("odds").get<double>();
        bet.payout = item.at("payout").get<double>();
        const auto state = item.at("state").get<std::string>();
        const auto known = std::find(std::begin(STATES), std::end(STATES), state);
        if (known == std::end(STATES)) {
            return std::nullopt;
        }
        bet.state = static_cast<PlacedBet::State>(known - std::begin(STATES));
        if (const auto drawn = item.find("drawn"); drawn != item.end()) {
            bet.drawn = drawn->get<int>();
        }
    } catch (const core::Json::exception&) {
        return std::nullopt;
    }
    return bet;
}

}  // namespace

// A name listed twice keeps its last entry. Passwords come from this list alone; the file holds
// none, so restoring changes only balances and bets.
PlatformLedger::PlatformLedger(const DrawWorld& world, const std::vector<PlatformAccount>& accounts,
                               std::optional<std::filesystem::path> file)
    : world_(world), file_(std::move(file)) {
    for (const auto& account : accounts) {
        books_[account.name] = Book{account.password, core::round_to(account.balance, 2), {}};
    }
    // No lock is needed yet, as no other thread can reach the object during construction.
    restore_locked();
}

void PlatformLedger::restore_locked() {
    if (!file_) {
        return;
    }
    std::error_code ec;
    // Only a definite absence counts as a first start. If the check itself fails, the read below
    // decides, and a failed read throws instead of leaving empty books for a later save to write
    // over the file.
    if (!std::filesystem::exists(*file_, ec) && !ec) {
        return;
    }
    const auto text = core::read_file(*file_);
    const auto json = text ? core::parse_json(*text) : std::nullopt;
    // Does not return, so the code after each call may dereference json, balance, bets and bet.
    const auto refuse = [this] {
        throw std::runtime_error(file_->string() + ": not a ledger this sandbox can read");
    };
    if (!json || !json->is_object()) {
        refuse();
    }
    for (const auto& [name, stored] : json->items()) {
        const auto book = books_.find(name);
        if (book == books_.end()) {
            continue;  // an account no longer offered
        }
        const auto balance = core::json_real_member(stored, "balance");
        const auto* bets = core::json_member(stored, "bets");
        if (!balance || bets == nullptr || !bets->is_array()) {
            refuse();
        }
        book->second.balance = *balance;
        for (const auto& item : *bets) {
            auto bet = bet_from_json(item);
            if (!bet) {
                refuse();
            }
            book->second.bets.push_back(std::move(*bet));
        }
    }
}

// Rewrites all the books, not just the changed one, so the caller must hold mutex_.
void PlatformLedger::save_locked() const {
    if (!file_) {
        return;
    }
    core::Json data = core::Json::object();
    for (const auto& [name, book] : books_) {
        core::Json bets = core::Json::array();
        for (const auto& bet : book.bets) {
            bets.push_back(bet_to_json(bet));
        }
        data[name] = {{"balance", book.balance}, {"bets", std::move(bets)}};
    }
    std::error_code ignored;
    std::filesystem::create_directories(file_->parent_path(), ignored);
    // At worst a restart forgets the latest change; the running world keeps it.
    (void)core::write_file_atomically(*file_, core::dump_json_pretty(data)).ok();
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
    // Saving only when something settled keeps repeated balance queries from rewriting the file.
    if (settle(it->second, now)) {
        save_locked();
    }
    return it->second.balance;
}

std::vector<PlacedBet> PlatformLedger::bets(const std::string& account, core::TimePoint now) {
    const std::lock_guard lock(mutex_);
    const auto it = books_.find(account);
    if (it == books_.end()) {
        return {};
    }
    if (settle(it->second, now)) {
        save_locked();
    }
    return it->second.bets;
}

// Takes all the stakes or none: the total is checked before any stake is deducted. Whether the
// period still takes bets is left to the caller, who must also pass positions that exist in the
// draw, since settle indexes by them. `lottery` is kept by address, so it must outlive the ledger.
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
    // Winnings already drawn count towards what can be staked now.
    settle(book, now);
    double total = 0;
    for (const auto& stake : stakes) {
        total += stake.amount;
    }
    // Sums of doubles drift: 0.1 + 0.2 gives 0.30000000000000004, which a balance of 0.3 would not
    // cover without the rounding.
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
    save_locked();
    return Ids::success(std::move(ids));
}

bool PlatformLedger::settle(Book& book, core::TimePoint now) const {
    const auto drawn = world_.latest_period(now);
    bool settled = false;
    for (auto& bet : book.bets) {
        // A bet leaves pending only once, so a win is not credited twice. With period 120 the
        // latest drawn, a bet on 121 waits and one on 120 settles.
        if (bet.state != PlacedBet::State::pending || bet.period > drawn) {
            continue;
        }
        settled = true;
        const auto numbers = world_.numbers_of(*bet.lottery, bet.period);
        // Positions count from 1, so position 3 reads index 2; `at` throws if the draw has no such
        // position.
        bet.drawn = numbers.at(static_cast<std::size_t>(bet.position - 1));
        if (*bet.drawn == bet.code) {
            bet.state = PlacedBet::State::won;
            // The payout includes the stake, which place already deducted. From a balance of 100,
            // a stake of 10 at odds of 1.98 leaves 90; a win adds 19.8 and makes it 109.8.
            bet.payout = core::round_to(bet.amount * bet.odds, 2);
            book.balance = core::round_to(book.balance + bet.payout, 2);
        } else {
            bet.state = PlacedBet::State::lost;
        }
    }
    return settled;
}

}  // namespace zelmoro::sandbox
