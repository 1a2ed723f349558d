// The expansion modules' handles, shared by the host platform and the emulated controller's
// (platform/target/): an empty handle, and the conversion of a handle to a module class, which
// keeps the module only when its type is one the class drives.
#include <OptaBlue.h>

namespace {
const uint8_t kUnboundIndex = 255;
const unsigned kAnalogTypes = 1u << EXPANSION_OPTA_ANALOG;
const unsigned kDigitalTypes = (1u << EXPANSION_DIGITAL_INVALID) |
                               (1u << EXPANSION_OPTA_DIGITAL_MEC) |
                               (1u << EXPANSION_OPTA_DIGITAL_STS);
}  // namespace

namespace Opta {

Expansion::Expansion() : index(kUnboundIndex), type(0), i2c_address(0), ctrl(nullptr) {}

void Expansion::copyIfType(const Expansion& other, unsigned typeMask) {
  if (other.type > 0 && other.type < 32 && (typeMask & (1u << other.type))) {
    *this = other;
    return;
  }
  ctrl = other.ctrl;
  index = kUnboundIndex;
  i2c_address = 0;
  type = EXPANSION_NOT_VALID;
}

// The destructors are defined here, with the rest of each class, so that its virtual table is
// emitted once, with the platform's own code, and not in every firmware object that makes a
// module handle.
AnalogExpansion::AnalogExpansion(Expansion& other) {
  copyIfType(other, kAnalogTypes);
}
AnalogExpansion::~AnalogExpansion() {}

DigitalExpansion::DigitalExpansion(Expansion& other) {
  copyIfType(other, kDigitalTypes);
}
DigitalExpansion::~DigitalExpansion() {}

DigitalStSolidExpansion::DigitalStSolidExpansion(Expansion& other) {
  copyIfType(other, 1u << EXPANSION_OPTA_DIGITAL_STS);
}
DigitalStSolidExpansion::~DigitalStSolidExpansion() {}

DigitalMechExpansion::DigitalMechExpansion(Expansion& other) {
  copyIfType(other, 1u << EXPANSION_OPTA_DIGITAL_MEC);
}
DigitalMechExpansion::~DigitalMechExpansion() {}

}  // namespace Opta
