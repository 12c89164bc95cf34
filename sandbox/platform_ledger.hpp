#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/catalogue.hpp"
#include "core/clock.hpp"
#include "core/outcome.hpp"
#include "draw_world.hpp"

namespace zelmoro::sandbox {

struct PlatformAccount {
    std::string name;
    std::string password;
    double balance = 10000.0;
};

// The account every sandbox platform has, for people trying it and for tests.
PlatformAccount demo_platform_account();

// A JSON array of {"account": "...", "password": "...", "balance": N (optional)}.
core::Result<std::vector<PlatformAccount>> load_platform_accounts(
    const std::filesystem::path& path);

struct PlacedBet {
    enum class State { pending, won, lost };

    std::string id;
    const core::LotteryDefinition* lottery = nullptr;
    std::string draw_number;
    std::int64_t period = 0;
    int position = 1;
    int code = 0;
    double amount = 0;
    double odds = 0;
    State state = State::pending;
    double payout = 0;
    // The number drawn at the bet's position, once settled.
    std::optional<int> drawn;
};

// Balances and bets per account, settled against the draw world's draws as they are published.
class PlatformLedger {
public:
    struct Stake {
        int position = 1;
        int code = 0;
        double amount = 0;
        double odds = 0;
    };

    // With a file, the books of the given accounts start from what it holds and every change
    // is written back, so balances and bets outlive a restart; an account the file lacks
    // starts afresh. A file that cannot be read as books is refused (std::runtime_error),
    // never written over.
    PlatformLedger(const DrawWorld& world, const std::vector<PlatformAccount>& accounts,
                   std::optional<std::filesystem::path> file = std::nullopt);

    bool check_password(const std::string& account, const std::string& password) const;

    // Each answer settles the account's bets drawn by `now` first.
    std::optional<double> balance(const std::string& account, core::TimePoint now);
    std::vector<PlacedBet> bets(const std::string& account, core::TimePoint now);

    // Takes the stakes from the balance and answers one bet id per stake, or a refusal.
    core::Result<std::vector<std::string>> place(const std::string& account,
                                                 const core::LotteryDefinition& lottery,
                                                 const std::string& draw_number,
                                                 std::int64_t period,
                                                 const std::vector<Stake>& stakes,
                                                 core::TimePoint now);

private:
    struct Book {
        std::string password;
        double balance = 0;
        std::vector<PlacedBet> bets;
    };

    // True when a bet was settled.
    bool settle(Book& book, core::TimePoint now) const;
    void restore_locked();
    void save_locked() const;

    const DrawWorld& world_;
    std::optional<std::filesystem::path> file_;
    mutable std::mutex mutex_;
    std::map<std::string, Book> books_;
};

}  // namespace zelmoro::sandbox
