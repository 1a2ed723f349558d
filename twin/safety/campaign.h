// Random fault campaigns: a session of command lines and faults drawn from a seed, written as a
// scenario file in the format --record writes, so that qelo-sim plays it (with the safety checks
// on) and a failing one can be shrunk and kept. The same seed gives the same file, byte for byte,
// on every host: the generator uses its own random numbers, not the library's distributions.
#pragma once

#include <cstdint>
#include <string>

#include "twin/safety/campaign_keys.h"

namespace twin {
namespace safety {

// The scenario text of campaign `seed`, `hours` of controller time long.
std::string campaignScenario(uint64_t seed, double hours);

// The same campaign with `settings` (a JSON object of settings, e.g. a loop's gains) in force
// throughout: sent first, left out of every settings line the campaign draws (with their
// all-station and per-station forms), and sent again a second after each store erase it
// draws. The rest of the session is the one `seed` draws without them.
std::string campaignScenario(uint64_t seed, double hours, const std::string& settings);

// The same, drawing the machine too when `drawMachine` (the forms above do): a quarter of the
// seeds then play on a circuit the controller's pressure cutoff holds, written into the
// scenario. A campaign played on a machine of the caller's own (qelo-sim --machine) draws none.
std::string campaignScenario(uint64_t seed, double hours, const std::string& settings,
                             bool drawMachine);

// The same, drawing its settings and modes from `keys` (the forms above: the controller's own).
std::string campaignScenario(uint64_t seed, double hours, const std::string& settings,
                             bool drawMachine, const CampaignKeys& keys);

// Whether `settings` is a JSON object of settings the campaign can hold in force; false with
// the reason in *error.
bool validCampaignSettings(const std::string& settings, std::string* error);

}  // namespace safety
}  // namespace twin
