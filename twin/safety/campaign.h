// Random fault campaigns: a session of command lines and faults drawn from a seed, written as a
// scenario file in the format --record writes, so that qelo-sim plays it (with the safety checks
// on) and a failing one can be shrunk and kept. The same seed gives the same file, byte for byte,
// on every host: the generator uses its own random numbers, not the library's distributions.
#pragma once

#include <cstdint>
#include <string>

namespace twin {
namespace safety {

// The scenario text of campaign `seed`, `hours` of controller time long.
std::string campaignScenario(uint64_t seed, double hours);

}  // namespace safety
}  // namespace twin
