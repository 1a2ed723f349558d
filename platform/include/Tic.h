// Tic stepper motor controller kit over I2C (host stand-in). Every operation is one bus
// transaction in the driver's own I2C command set; a read that fails yields 0.
#pragma once

#include <stdint.h>

#include "Wire.h"

// Drives a stepper controller through a small command set. The enums and TicVar hold the command
// codes, bit positions and variable offsets, TicBase maps motion, setup and query calls onto four
// transport primitives, and TicI2C supplies those primitives for one address on one bus. Inline
// setters pick a primitive by payload: none, 7 bits or 32 bits. Inline getters pass an offset to
// the reader of the right width, then cast the result or pick out a bit where needed. A failed
// read looks like a genuine 0, so callers tell them apart with getLastError() straight after the
// call.
enum class TicCommand {
  SetTargetPosition = 0xE0,
  SetTargetVelocity = 0xE3,
  HaltAndSetPosition = 0xEC,
  HaltAndHold = 0x89,
  GoHome = 0x97,
  ResetCommandTimeout = 0x8C,
  Deenergize = 0x86,
  Energize = 0x85,
  ExitSafeStart = 0x83,
  EnterSafeStart = 0x8F,
  Reset = 0xB0,
  ClearDriverError = 0x8A,
  SetMaxSpeed = 0xE6,
  SetStartingSpeed = 0xE5,
  SetMaxAccel = 0xEA,
  SetMaxDecel = 0xE9,
  SetStepMode = 0x94,
  SetCurrentLimit = 0x91,
  SetDecayMode = 0x92,
  GetVariable = 0xA1,
  GetVariableAndClearErrorsOccurred = 0xA2,
  GetSetting = 0xA8,
};

// getOperationState() casts the device's byte without checking it, so a switch over these values
// needs a default branch.
enum class TicOperationState {
  Reset = 0,
  Deenergized = 2,
  SoftError = 4,
  WaitingForErrLine = 6,
  StartingUp = 8,
  Normal = 10,
};

enum class TicPlanningMode {
  Off = 0,
  TargetPosition = 1,
  TargetVelocity = 2,
};

// Bit positions, not masks, in the value of getErrorStatus(): KillSwitch = 3 is tested with 1 <<
// 3, or 0x0008.
enum class TicError {
  IntentionallyDeenergized = 0,
  MotorDriverError = 1,
  LowVin = 2,
  KillSwitch = 3,
  RequiredInputInvalid = 4,
  SerialError = 5,
  CommandTimeout = 6,
  SafeStartViolation = 7,
  ErrLineHigh = 8,
};

// Bit positions that miscFlag() shifts by: a flags byte of 0x05 has bits 0 and 2 set, so Energized
// and ForwardLimitActive read true.
enum class TicMiscFlags1 {
  Energized = 0,
  PositionUncertain = 1,
  ForwardLimitActive = 2,
  ReverseLimitActive = 3,
  HomingActive = 4,
};

enum class TicPin {
  SCL = 0,
  SDA = 1,
  TX = 2,
  RX = 3,
  RC = 4,
};

// Offsets of the driver's variables (Get variable).
namespace TicVar {
// An offset must go with the getVar of the variable's width: TargetPosition at 0x0A takes four
// bytes, so TargetVelocity starts at 0x0E.
const uint8_t OperationState = 0x00;
const uint8_t MiscFlags1 = 0x01;
const uint8_t ErrorStatus = 0x02;
const uint8_t ErrorsOccurred = 0x04;
const uint8_t PlanningMode = 0x09;
const uint8_t TargetPosition = 0x0A;
const uint8_t TargetVelocity = 0x0E;
const uint8_t StartingSpeed = 0x12;
const uint8_t MaxSpeed = 0x16;
const uint8_t MaxDecel = 0x1A;
const uint8_t MaxAccel = 0x1E;
const uint8_t CurrentPosition = 0x22;
const uint8_t CurrentVelocity = 0x26;
const uint8_t ActingTargetPosition = 0x2A;
const uint8_t TimeSinceLastStep = 0x2E;
const uint8_t DeviceReset = 0x32;
const uint8_t VinVoltage = 0x33;
const uint8_t UpTime = 0x35;
const uint8_t DigitalReadings = 0x47;
const uint8_t PinStates = 0x48;
const uint8_t StepMode = 0x49;
const uint8_t CurrentLimit = 0x4A;
const uint8_t DecayMode = 0x4B;
const uint8_t InputState = 0x4C;
}  // namespace TicVar

class TicBase {
 public:
  // The cast keeps the two's complement bits, so -200 is passed on as 0xFFFFFF38 and the sign
  // survives the unsigned primitive.
  void setTargetPosition(int32_t position) {
    commandW32(TicCommand::SetTargetPosition, static_cast<uint32_t>(position));
  }
  void setTargetVelocity(int32_t velocity) {
    commandW32(TicCommand::SetTargetVelocity, static_cast<uint32_t>(velocity));
  }
  void haltAndSetPosition(int32_t position) {
    commandW32(TicCommand::HaltAndSetPosition, static_cast<uint32_t>(position));
  }
  void haltAndHold() { commandQuick(TicCommand::HaltAndHold); }
  void goHomeReverse() { commandW7(TicCommand::GoHome, 0); }
  void goHomeForward() { commandW7(TicCommand::GoHome, 1); }
  void resetCommandTimeout() { commandQuick(TicCommand::ResetCommandTimeout); }
  void deenergize() { commandQuick(TicCommand::Deenergize); }
  void energize() { commandQuick(TicCommand::Energize); }
  void exitSafeStart() { commandQuick(TicCommand::ExitSafeStart); }
  void enterSafeStart() { commandQuick(TicCommand::EnterSafeStart); }
  void reset();
  void clearDriverError() { commandQuick(TicCommand::ClearDriverError); }
  void setMaxSpeed(uint32_t speed) { commandW32(TicCommand::SetMaxSpeed, speed); }
  void setStartingSpeed(uint32_t speed) { commandW32(TicCommand::SetStartingSpeed, speed); }
  void setMaxAccel(uint32_t accel) { commandW32(TicCommand::SetMaxAccel, accel); }
  void setMaxDecel(uint32_t decel) { commandW32(TicCommand::SetMaxDecel, decel); }
  void setStepMode(uint8_t mode) { commandW7(TicCommand::SetStepMode, mode); }
  // Takes the driver's own code for the limit, not a current in milliamps; it has to fit in 7
  // bits.
  void setCurrentLimitCode(uint8_t code) { commandW7(TicCommand::SetCurrentLimit, code); }
  void setDecayMode(uint8_t mode) { commandW7(TicCommand::SetDecayMode, mode); }

  // A failed read gives 0, which casts to TicOperationState::Reset; check getLastError() before
  // acting on that state.
  TicOperationState getOperationState() {
    return static_cast<TicOperationState>(getVar8(TicVar::OperationState));
  }
  uint8_t getMiscFlags1() { return getVar8(TicVar::MiscFlags1); }
  // Each flag getter reads the byte over the bus again, so two of them may describe different
  // moments; for a consistent pair, call getMiscFlags1() once and test its bits.
  bool getEnergized() { return miscFlag(TicMiscFlags1::Energized); }
  bool getPositionUncertain() { return miscFlag(TicMiscFlags1::PositionUncertain); }
  bool getForwardLimitActive() { return miscFlag(TicMiscFlags1::ForwardLimitActive); }
  bool getReverseLimitActive() { return miscFlag(TicMiscFlags1::ReverseLimitActive); }
  bool getHomingActive() { return miscFlag(TicMiscFlags1::HomingActive); }
  uint16_t getErrorStatus() { return getVar16(TicVar::ErrorStatus); }
  uint32_t getErrorsOccurred();
  TicPlanningMode getPlanningMode() {
    return static_cast<TicPlanningMode>(getVar8(TicVar::PlanningMode));
  }
  int32_t getTargetPosition() { return static_cast<int32_t>(getVar32(TicVar::TargetPosition)); }
  int32_t getTargetVelocity() { return static_cast<int32_t>(getVar32(TicVar::TargetVelocity)); }
  uint32_t getMaxSpeed() { return getVar32(TicVar::MaxSpeed); }
  uint32_t getStartingSpeed() { return getVar32(TicVar::StartingSpeed); }
  uint32_t getMaxAccel() { return getVar32(TicVar::MaxAccel); }
  uint32_t getMaxDecel() { return getVar32(TicVar::MaxDecel); }
  int32_t getCurrentPosition() { return static_cast<int32_t>(getVar32(TicVar::CurrentPosition)); }
  int32_t getCurrentVelocity() { return static_cast<int32_t>(getVar32(TicVar::CurrentVelocity)); }
  uint16_t getVinVoltage() { return getVar16(TicVar::VinVoltage); }
  uint32_t getUpTime() { return getVar32(TicVar::UpTime); }
  // The pin's enum value is the bit number: for RC the byte is shifted right by 4, so 0x10 gives
  // true.
  bool getDigitalReading(TicPin pin) {
    return (getVar8(TicVar::DigitalReadings) >> static_cast<uint8_t>(pin)) & 1;
  }
  uint8_t getStepMode() { return getVar8(TicVar::StepMode); }

  // Result of the last bus exchange: 0 success.
  uint8_t getLastError() { return _lastError; }

 protected:
  virtual void commandQuick(TicCommand cmd) = 0;
  virtual void commandW32(TicCommand cmd, uint32_t value) = 0;
  virtual void commandW7(TicCommand cmd, uint8_t value) = 0;
  // The buffer must have room for length bytes; cmd selects what the offset refers to, such as
  // GetVariable or GetSetting.
  virtual void getSegment(TicCommand cmd, uint8_t offset, uint8_t length, void* buffer) = 0;

  // Starts at 0, so getLastError() reports success before any exchange has taken place.
  uint8_t _lastError = 0;

 private:
  bool miscFlag(TicMiscFlags1 flag) { return (getMiscFlags1() >> static_cast<uint8_t>(flag)) & 1; }
  uint8_t getVar8(uint8_t offset);
  uint16_t getVar16(uint8_t offset);
  uint32_t getVar32(uint8_t offset);
};

class TicI2C : public TicBase {
 public:
  // Only stores the address and the bus pointer, so a global object can be built before the bus is
  // started; the bus must outlive it.
  TicI2C(uint8_t address = 14, TwoWire* bus = &Wire) : _address(address), _bus(bus) {}
  uint8_t getAddress() { return _address; }

 protected:
  void commandQuick(TicCommand cmd) override;
  void commandW32(TicCommand cmd, uint32_t value) override;
  void commandW7(TicCommand cmd, uint8_t value) override;
  void getSegment(TicCommand cmd, uint8_t offset, uint8_t length, void* buffer) override;

 private:
  const uint8_t _address;
  TwoWire* const _bus;
};
