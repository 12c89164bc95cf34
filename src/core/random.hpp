#pragma once

#include <cstdint>
#include <mutex>
#include <random>
#include <string>

// One process-wide generator, seeded once from std::random_device, safe from any thread.
namespace zelmoro::core {

std::uint64_t random_u64();
// Uniform whole number in [low, high].
long long random_between(long long low, long long high);

// First 12 lower-case hexadecimal digits of a version-4 UUID.
std::string new_record_id();

// Where a component draws its chance from, so that a replay can repeat itself from a seed.
class RandomSource {
public:
    virtual ~RandomSource() = default;
    virtual std::uint64_t next_u64() = 0;
    // Uniform whole number in [low, high].
    long long between(long long low, long long high);
    // As new_record_id, from this source.
    std::string record_id();
};

// The process-wide generator.
class ProcessRandomSource final : public RandomSource {
public:
    std::uint64_t next_u64() override { return random_u64(); }
};

// A generator of its own with a fixed seed: the same seed gives the same sequence.
class SeededRandomSource final : public RandomSource {
public:
    explicit SeededRandomSource(std::uint64_t seed) : engine_(seed) {}
    std::uint64_t next_u64() override;

private:
    std::mutex mutex_;
    std::mt19937_64 engine_;
};

}  // namespace zelmoro::core
