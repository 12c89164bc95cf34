#include "core/random.hpp"

#include <cstdio>
#include <mutex>
#include <random>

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
    static ProcessRandom instance;
    return instance;
}

}  // namespace

std::uint64_t random_u64() {
    auto& r = process_random();
    std::lock_guard lock(r.mutex);
    return r.engine();
}

long long random_between(long long low, long long high) {
    auto& r = process_random();
    std::lock_guard lock(r.mutex);
    return std::uniform_int_distribution<long long>(low, high)(r.engine);
}

std::string new_record_id() {
    // The first 12 hex digits of a version-4 UUID are all random bits.
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(random_u64()));
    return std::string(buf, 12);
}

}  // namespace zelmoro::core
