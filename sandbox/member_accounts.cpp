/*
 * Keeps members and their sign-in tokens in memory and writes the whole set to one JSON file after
 * each change. The constructor loads that file, add and issue_token append to it, and verify and
 * account_of_token answer from memory alone. One mutex guards the lists and the id counter; the
 * slow password hashing is done outside it. When add or issue_token cannot save, the new entry is
 * taken out again, so callers never get an account or token that was not written.
 */
#include "member_accounts.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <iostream>

#include "core/files.hpp"
#include "core/json_value.hpp"

namespace zelmoro::sandbox {

namespace {

// Counted over all accounts together, not per member.
constexpr std::size_t MAX_TOKENS = 1000;

bool _sodium_ready() {
    // A function-local static runs sodium_init once even when several threads arrive together. The
    // call returns 1 if the library was already set up, which is why the test is >= 0.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// The result is text that carries its own random salt and cost settings. Hashing the same password
// twice therefore gives different strings, and a check has to go through _password_matches, not a
// comparison. Absent when libsodium cannot start or cannot get the memory it needs.
std::optional<std::string> _hash_password(const std::string& password) {
    std::array<char, crypto_pwhash_STRBYTES> hashed{};
    if (!_sodium_ready() || crypto_pwhash_str(hashed.data(), password.data(), password.size(),
                                              crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                              crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
        return std::nullopt;
    }
    return std::string(hashed.data());
}

bool _password_matches(const std::string& password_hash, const std::string& password) {
    return _sodium_ready() &&
           crypto_pwhash_str_verify(password_hash.c_str(), password.data(), password.size()) == 0;
}

std::string _hex(const unsigned char* bytes, std::size_t size) {
    // sodium_bin2hex also writes a terminating zero, so 24 bytes need room for 49 characters; the
    // last one is dropped below to leave 48.
    std::string hex(size * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), bytes, size);
    hex.pop_back();
    return hex;
}

// Tokens are long random values, so a fast hash is enough to keep them out of the file.
std::string _token_hash(const std::string& token) {
    _sodium_ready();
    std::array<unsigned char, crypto_generichash_BYTES> digest{};
    // No key and no salt: the same token gives the same digest after a restart too, which is what
    // lets account_of_token find it by plain equality.
    crypto_generichash(digest.data(), digest.size(),
                       reinterpret_cast<const unsigned char*>(token.data()), token.size(), nullptr,
                       0);
    return _hex(digest.data(), digest.size());
}

}  // namespace

// No lock is held while loading, as no other thread can know the object yet.
MemberAccounts::MemberAccounts(std::filesystem::path file) : file_(std::move(file)) {
    if (const auto text = core::read_file(file_)) {
        const auto data = core::parse_json(*text);
        if (data && data->is_object()) {
            next_id_ = core::json_whole_member(*data, "next_id").value_or(1);
            for (const auto& item : data->value("accounts", core::Json::array())) {
                // A missing or mistyped member becomes 0 or empty text; the entry itself is kept.
                Stored stored;
                stored.account.id = core::json_whole_member(item, "id").value_or(0);
                stored.account.username = core::json_text_member(item, "username").value_or("");
                stored.account.nickname = core::json_text_member(item, "nickname").value_or("");
                stored.account.mobile = core::json_text_member(item, "mobile").value_or("");
                stored.password_hash = core::json_text_member(item, "password_hash").value_or("");
                accounts_.push_back(std::move(stored));
            }
            for (const auto& item : data->value("tokens", core::Json::array())) {
                tokens_.push_back({core::json_text_member(item, "hash").value_or(""),
                                   core::json_whole_member(item, "account_id").value_or(0)});
            }
        } else {
            std::cerr << "member site: " << file_ << " is unreadable; starting empty\n";
        }
    }
    // Looked up by name, so a demo member loaded from the file keeps its id and password.
    // Otherwise add creates it and writes the file straight away. A failure is only reported, and
    // the site still starts.
    if (find_locked(DEMO_USERNAME) == nullptr) {
        std::string error;
        if (!add(DEMO_USERNAME, DEMO_PASSWORD, "13800000000", "演示会员", error)) {
            std::cerr << "member site: cannot seed the demo member: " << error << "\n";
        }
    }
}

// The caller must hold mutex_, except in the constructor. The pointer leads into accounts_, so it
// is good only until that vector changes or the lock is released. Names are compared exactly,
// including upper and lower case.
const MemberAccounts::Stored* MemberAccounts::find_locked(const std::string& username) const {
    const auto it = std::find_if(accounts_.begin(), accounts_.end(),
                                 [&](const Stored& s) { return s.account.username == username; });
    return it == accounts_.end() ? nullptr : &*it;
}

// The caller must hold mutex_, so that the accounts, tokens and next id written belong to the same
// moment.
bool MemberAccounts::save_locked(std::string& error) const {
    core::Json data = core::Json::object();
    data["next_id"] = next_id_;
    data["accounts"] = core::Json::array();
    for (const auto& stored : accounts_) {
        data["accounts"].push_back({{"id", stored.account.id},
                                    {"username", stored.account.username},
                                    {"nickname", stored.account.nickname},
                                    {"mobile", stored.account.mobile},
                                    {"password_hash", stored.password_hash}});
    }
    data["tokens"] = core::Json::array();
    for (const auto& token : tokens_) {
        data["tokens"].push_back({{"hash", token.hash}, {"account_id", token.account_id}});
    }
    // A failure here needs no handling of its own: without the directory the write below fails and
    // supplies the error.
    std::error_code ignored;
    std::filesystem::create_directories(file_.parent_path(), ignored);
    const auto written = core::write_file_atomically(file_, core::dump_json_pretty(data));
    if (!written) {
        error = written.error();
    }
    return written.ok();
}

std::optional<MemberAccount> MemberAccounts::add(const std::string& username,
                                                 const std::string& password,
                                                 const std::string& mobile,
                                                 const std::string& nickname, std::string& error) {
    // Hashing is deliberately slow: done before taking the lock.
    const auto password_hash = _hash_password(password);
    if (!password_hash) {
        error = "password hashing failed";
        return std::nullopt;
    }
    const std::lock_guard lock(mutex_);
    // The check and the insertion share one lock, so of two simultaneous registrations of a name
    // one succeeds and the other gets "taken". MemberService compares that exact word to choose
    // its message.
    if (find_locked(username) != nullptr) {
        error = "taken";
        return std::nullopt;
    }
    // An empty nickname falls back to the username. The id is the current counter: with next_id_
    // at 5 the member gets 5 and the next one 6.
    Stored stored{{next_id_, username, nickname.empty() ? username : nickname, mobile},
                  *password_hash};
    accounts_.push_back(stored);
    ++next_id_;
    // Saved after the counter has moved, so the file already holds the next free id. On failure
    // both steps are undone, which frees the name and the id for another try.
    if (!save_locked(error)) {
        accounts_.pop_back();
        --next_id_;
        return std::nullopt;
    }
    return stored.account;
}

std::optional<MemberAccount> MemberAccounts::verify(const std::string& username,
                                                    const std::string& password) const {
    std::optional<Stored> stored;
    {
        const std::lock_guard lock(mutex_);
        if (const auto* found = find_locked(username)) {
            // Copied so that the slow password check runs without the lock and does not hold up
            // other requests. An unknown name and a wrong password give the caller the same empty
            // result.
            stored = *found;
        }
    }
    if (!stored || !_password_matches(stored->password_hash, password)) {
        return std::nullopt;
    }
    return stored->account;
}

std::string MemberAccounts::issue_token(const MemberAccount& account) {
    if (!_sodium_ready()) {
        return {};
    }
    // The caller receives 48 hex digits, and this is the one time the token is available in plain
    // form; only its hash goes into tokens_.
    std::array<unsigned char, 24> random{};
    randombytes_buf(random.data(), random.size());
    const auto token = _hex(random.data(), random.size());
    const std::lock_guard lock(mutex_);
    // Old sign-ins lapse first, so the file stays small.
    if (tokens_.size() >= MAX_TOKENS) {
        // Tokens are appended, so the front one is the oldest. At 1000 entries one goes before the
        // new one comes, and the list stays at 1000.
        tokens_.erase(tokens_.begin());
    }
    tokens_.push_back({_token_hash(token), account.id});
    std::string error;
    if (!save_locked(error)) {
        // Without this the list would hold a token that nobody was given.
        tokens_.pop_back();
        return {};
    }
    return token;
}

std::optional<MemberAccount> MemberAccounts::account_of_token(const std::string& token) const {
    if (token.empty()) {
        return std::nullopt;
    }
    const auto hash = _token_hash(token);
    const std::lock_guard lock(mutex_);
    const auto it = std::find_if(tokens_.begin(), tokens_.end(),
                                 [&](const Token& t) { return t.hash == hash; });
    if (it == tokens_.end()) {
        return std::nullopt;
    }
    // A token stores just the account id, so a second lookup is needed; it yields nothing if no
    // account has that id. A member may hold several tokens at once, each found on its own.
    const auto account = std::find_if(accounts_.begin(), accounts_.end(), [&](const Stored& s) {
        return s.account.id == it->account_id;
    });
    if (account == accounts_.end()) {
        return std::nullopt;
    }
    return account->account;
}

void MemberAccounts::revoke_token(const std::string& token) {
    const auto hash = _token_hash(token);
    const std::lock_guard lock(mutex_);
    const auto before = tokens_.size();
    std::erase_if(tokens_, [&](const Token& t) { return t.hash == hash; });
    // An unknown token changes nothing, so the file is not rewritten for it.
    if (tokens_.size() != before) {
        std::string error;
        save_locked(error);  // at worst the token survives a restart of the sandbox
    }
}

}  // namespace zelmoro::sandbox
