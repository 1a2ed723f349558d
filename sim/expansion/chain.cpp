#include "sim/expansion/chain.h"

#include "config/QELO_WIRING.h"

namespace sim {
namespace {

bool valid(int position) {
  return position >= 0 && position < host::kExpansionPositions;
}

}  // namespace

// Detaches a position only while the host still points at this chain's module, so a module
// attached there later by someone else stays. The modules are still alive here, as members are
// destroyed after this body.
ExpansionChain::~ExpansionChain() {
  for (int p = 0; p < host::kExpansionPositions; ++p) {
    if (modules_[p] && host::expansionAt(p) == modules_[p].get()) host::expansionAttach(p, nullptr);
  }
}

void ExpansionChain::setPosition(int position, ExpansionKind kind) {
  if (!valid(position)) return;
  // Detached first, because the assignments below destroy the old module and the host would
  // otherwise keep a dangling pointer.
  host::expansionAttach(position, nullptr);
  switch (kind) {
    case ExpansionKind::Analog:
      modules_[position] = std::make_unique<AnalogModule>();
      break;
    case ExpansionKind::Digital:
      modules_[position] = std::make_unique<DigitalModule>();
      break;
    case ExpansionKind::None:
      modules_[position].reset();
      break;
  }
  // Kept in step with modules_, since analog() and digital() rely on this kind to make their
  // static_cast valid.
  kinds_[position] = kind;
  host::expansionAttach(position, modules_[position].get());
}

void ExpansionChain::setLayout(const ExpansionLayout& layout) {
  for (int p = 0; p < host::kExpansionPositions; ++p) setPosition(p, layout[p]);
}

ExpansionKind ExpansionChain::kind(int position) const {
  return valid(position) ? kinds_[position] : ExpansionKind::None;
}

AnalogModule* ExpansionChain::analog(int position) {
  return kind(position) == ExpansionKind::Analog
             ? static_cast<AnalogModule*>(modules_[position].get())
             : nullptr;
}

DigitalModule* ExpansionChain::digital(int position) {
  return kind(position) == ExpansionKind::Digital
             ? static_cast<DigitalModule*>(modules_[position].get())
             : nullptr;
}

SimModule* ExpansionChain::module(int position) {
  return valid(position) ? modules_[position].get() : nullptr;
}

void ExpansionChain::remove(int position) {
  if (SimModule* m = module(position)) m->setAnswering(false);
}

void ExpansionChain::restore(int position) {
  if (SimModule* m = module(position)) m->setAnswering(true);
}

bool ExpansionChain::present(int position) const {
  return valid(position) && modules_[position] && modules_[position]->answers();
}

ExpansionCounters ExpansionChain::counters(int position) const {
  return valid(position) && modules_[position] ? modules_[position]->counters()
                                               : ExpansionCounters();
}

ExpansionChain::CounterTotals ExpansionChain::counterTotals() const {
  CounterTotals t;
  for (int p = 0; p < host::kExpansionPositions; ++p) {
    if (!modules_[p]) continue;
    const ExpansionCounters& n = modules_[p]->counters();
    t.configure += n.configure;
    (kinds_[p] == ExpansionKind::Digital ? t.digitalReads : t.analogReads) += n.read;
    t.pwm += n.pwm;
    t.voltage += n.voltage;
    t.outputImage += n.outputImage;
    t.inputFetch += n.inputFetch;
  }
  return t;
}

void ExpansionChain::clearCounters() {
  for (auto& m : modules_) {
    if (m) m->clearCounters();
  }
}

ExpansionLayout defaultExpansionLayout() {
  static_assert(qelo_wiring::kModulePositions <= host::kExpansionPositions,
                "the cable plan's chain fits the bus");
  ExpansionLayout layout{};
  for (int p = 0; p < qelo_wiring::kModulePositions; ++p) {
    layout[p] = qelo_wiring::kChain[p] == qelo_wiring::kAnalogModule ? ExpansionKind::Analog
                                                                     : ExpansionKind::Digital;
  }
  return layout;
}

bool parseExpansionLayout(const std::string& text, ExpansionLayout* out, std::string* error) {
  if (text.empty()) {
    *out = defaultExpansionLayout();
    return true;
  }
  // Value-initialised to None, so "a,,d" gives analog, none, digital, none, none.
  ExpansionLayout layout{};
  size_t start = 0;
  int position = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    const std::string item =
        text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    // Tested before layout[position] is written. A trailing comma opens one more empty item, so
    // five kinds followed by a comma are refused.
    if (position >= host::kExpansionPositions) {
      *error = "at most " + std::to_string(host::kExpansionPositions) + " expansion positions";
      return false;
    }
    if (item == "analog" || item == "a") {
      layout[position] = ExpansionKind::Analog;
    } else if (item == "digital" || item == "d") {
      layout[position] = ExpansionKind::Digital;
    } else if (item == "none" || item == "-" || item.empty()) {
      layout[position] = ExpansionKind::None;
    } else {
      *error = "expansion position " + std::to_string(position) +
               " takes analog, digital or none, not '" + item + "'";
      return false;
    }
    ++position;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  *out = layout;
  return true;
}

bool ExpansionChain::setLayout(const std::string& text, std::string* error) {
  // Parsed into a local first, so a bad text leaves the fitted modules and their state untouched.
  ExpansionLayout layout;
  if (!parseExpansionLayout(text, &layout, error)) return false;
  setLayout(layout);
  return true;
}

}  // namespace sim
