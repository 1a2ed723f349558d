// Cost of the simulated plant per controller scan (10 ms of physics for all four stations).
#include <benchmark/benchmark.h>

#include "sim/plant/plant.h"

namespace {

void BM_PlantScan(benchmark::State& state) {
  sim::Plant plant;
  for (int i = 0; i < sim::kStations; ++i) {
    auto& in = plant.station(i).inputs;
    in.fluid.inletPump = {17250, 7250};
    in.fluid.outletPump = {17250, 7250};
    in.thermal = {true, 10.0, true};
  }
  for (auto _ : state) {
    plant.step(0.010);
    for (int i = 0; i < sim::kStations; ++i) benchmark::DoNotOptimize(plant.sample(i));
  }
}
BENCHMARK(BM_PlantScan);

}  // namespace
