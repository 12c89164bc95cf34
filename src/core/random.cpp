/*
 * Draws random numbers and builds record ids from them. The free functions use one process-wide
 * engine behind a mutex, while between and record_id work on whichever RandomSource they are
 * called on, through next_u64. A seeded source therefore repeats its ids and ranges as well as its
 * raw numbers.
 */
#include "core/random.hpp"

#include <limits>

namespace zelmoro::core {
namespace {

struct ProcessRandom {
    std::mutex mutex;
    std::mt19937_64 engine{[] {
        std::random_device device;
        std::seed_seq seq{device(), device(), device(), device(), device(), device()};
        return std::mt19937_64(seq);
    }()};
};

ProcessRandom& process_random() {
    // Built and seeded at the first call; the language makes that initialisation happen once even
    // when threads race for it.
    static ProcessRandom instance;
    return instance;
}

// A RandomSource seen as a uniform random bit generator.
struct BitGenerator {
    using result_type = std::uint64_t;
    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return std::numeric_limits<result_type>::max(); }
    result_type operator()() { return source.next_u64(); }
    RandomSource& source;
};

}  // namespace

std::uint64_t random_u64() {
    auto& r = process_random();
    std::lock_guard lock(r.mutex);
    return r.engine();
}

long long random_between(long long low, long long high) {
    return ProcessRandomSource{}.between(low, high);
}

std::string new_record_id() { return ProcessRandomSource{}.record_id(); }

long long RandomSource::between(long long low, long long high) {
    BitGenerator bits{*this};
    // `low` must not exceed `high`, as the distribution requires.
    return std::uniform_int_distribution<long long>(low, high)(bits);
}

std::string RandomSource::record_id() {
    // The first 12 hex digits of a version-4 UUID are all random bits: the top 48 of 64.
    constexpr int DIGITS = 12;
    const std::uint64_t bits = next_u64();
    std::string id(DIGITS, '0');
    for (int i = 0; i < DIGITS; ++i) {
        // Takes four bits at a time from the top: digit 0 shifts by 60, digit 11 by 16, which
        // leaves the lowest 16 bits unused.
        id[static_cast<std::size_t>(i)] = "0123456789abcdef"[(bits >> (60 - 4 * i)) & 0xF];
    }
    return id;
}

std::uint64_t SeededRandomSource::next_u64() {
    std::lock_guard lock(mutex_);
    return engine_();
}

}  // namespace zelmoro::core
