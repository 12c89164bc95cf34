#pragma once

#include <cstdint>
#include <string>

// One process-wide generator, seeded once from std::random_device, safe from any thread.
namespace zelmoro::core {

std::uint64_t random_u64();
// Uniform whole number in [low, high].
long long random_between(long long low, long long high);

// First 12 lower-case hexadecimal digits of a version-4 UUID.
std::string new_record_id();

}  // namespace zelmoro::core
