// Parameters of the simulated machine's physics, with the default machine's values.
// Units: seconds, pressure units (pu, the controller's scaled pressure), millilitres, °C, watts.
// docs/plant.md gives the equations these feed.
#pragma once

#include <array>
#include <cstdint>

#include "config/QELO_WIRING.h"

namespace sim {

// The machine's counts are those of its cable plan.
constexpr int kStations = qelo_wiring::kStations;
constexpr int kPrintBars = qelo_wiring::kPrintBars;

// A solenoid pump: one stroke per PWM period, its volume growing with the pulse length.
struct PumpParams {
  double strokeMl = 0.05;        // volume of a full stroke
  double minPulseUs = 3000.0;    // shorter pulses do not move the piston
  double fullPulseUs = 10000.0;  // pulses from this long give a full stroke
  double minOffUs = 1000.0;      // the piston needs this long to return between pulses
  double stallPu = 60000.0;      // pressure rise against which the pump delivers nothing
};

struct FluidParams {
  PumpParams inletPump;
  PumpParams outletPump;
  // What the circuit takes up as its pressure rises: an elastic part (lines, a membrane) of
  // complianceMlPerPu, and the damper's air cushion, airCushionMl of air at 0 pu that the fluid
  // compresses isothermally against the atmosphere (atmospherePu absolute). The cushion's
  // compliance grows as the damper empties. At least one of the two is not zero.
  double complianceMlPerPu = 0.0;
  double airCushionMl = 50.0;
  double atmospherePu = 1013.0;
  double circuitMl = 60.0;              // fluid held at 0 pu; the outlet pump gets no more
  double nozzleResistance = 40000.0;    // pu per ml/s: flow out through the print heads
  double reliefPu = 28.0;               // the overflow (relief) opens above this pressure
  double reliefResistance = 1.0;        // pu per ml/s above the relief pressure, back to the supply
  double bypassResistance = 20.0;       // pu per ml/s: open bypass valve back to the supply
  double printConsumptionMlPerS = 0.0;  // drawn by the print heads while printing
  double wasteOpenVolts = 5.0;          // waste valve opens from this drive voltage
  double supplyMl = 3000.0;             // initial contents
  double supplyCapacityMl = 5000.0;
  double supplyFloatMl = 500.0;  // supply float switch closes above this volume
  double flushMl = 3000.0;
  double flushCapacityMl = 5000.0;
  double flushFloatMl = 500.0;
  double initialPressurePu = 0.0;
};

// The stiff circuit: a single elastic node without an air cushion, held by a relief valve at
// 250 pu. Its start-up peak is far higher and its loop much faster than the default's, which
// makes it the harder test of the pressure loop (twin/machines/stiff.yaml).
inline FluidParams stiffCircuit() {
  FluidParams f;
  f.complianceMlPerPu = 0.01;
  f.airCushionMl = 0.0;
  f.nozzleResistance = 4000.0;
  f.reliefPu = 250.0;
  f.reliefResistance = 80.0;
  f.inletPump.stallPu = 6000.0;
  f.outletPump.stallPu = 6000.0;
  return f;
}

// One heater element: a thermal mass heated by its power, in contact with the fluid.
struct HeaterParams {
  double powerW = 300.0;
  double heatCapacityJPerK = 200.0;
  double toFluidWPerK = 10.0;
  double toAmbientWPerK = 0.2;
};

struct ThermalParams {
  double ambientC = 20.0;
  double fluidHeatCapacityJPerK = 4000.0;  // about a litre of water-like fluid
  double fluidToAmbientWPerK = 2.0;
  HeaterParams mainHeater;
  HeaterParams auxHeater{150.0, 100.0, 5.0, 0.2};
  double auxOnVolts = 5.0;  // the aux heater's SSR conducts from this drive voltage
  // An overheating element (fault): its SSR conducts whatever it is driven with, and it
  // keeps only this fraction of its contact with the fluid (running dry).
  double overheatContactFraction = 0.1;
};

// Raw counts of a sensor: two calibration points (raw, value), a count range and noise.
struct SensorCalibration {
  double rawA = 0.0;
  double rawB = 1.0;
  double valueA = 0.0;
  double valueB = 1.0;
  int maxCount = 1023;
  double noiseCounts = 0.0;  // standard deviation of the added noise
};

struct SensorParams {
  // Controller analog inputs 0..3, 10-bit.
  SensorCalibration fluid{228, 64, 37, 2, 1023, 0.0};
  // Controller analog inputs 4..7, 10-bit.
  SensorCalibration auxHeater{128, 119, 22, 4, 1023, 0.0};
  // Digital module input analog count, 14-bit.
  SensorCalibration mainHeater{820, 725, 41, 4, 16383, 0.0};
  // Analog module voltage ADC code, 16-bit.
  SensorCalibration pressure{16149, 17896, 0, 135, 65535, 0.0};
  uint32_t seed = 1;
};

struct StationParams {
  FluidParams fluid;
  ThermalParams thermal;
};

// Positions in steps of the lift axis at which the lift switches are made, each over a
// window of +/- switchHalfWidth; home and limit switches at the ends of the lift's travel.
struct PrintBarParams {
  int32_t liftUpPos = 0;
  int32_t liftWipePos = 16500;
  int32_t liftDownPos = 27650;
  int32_t switchHalfWidth = 100;
  int32_t liftHomePos = -200;    // home switch made at or below this position
  int32_t liftLimitPos = 30000;  // limit switch made at or above this position
};

struct PlantParams {
  std::array<StationParams, kStations> stations;
  std::array<PrintBarParams, kPrintBars> printBars;
  SensorParams sensors;
  double maxStepS = 0.005;  // longest integration sub-step
};

}  // namespace sim
