#include <Arduino.h>

#include "io/QELO_CLASSES.h"

MyTimer::MyTimer(uint64_t _Interval) : Start(millis()), Interval(_Interval), Expired(false) {}

void MyTimer::reset() {
  Start = millis();
  Expired = false;
}

bool MyTimer::isReady() {
  if (Expired) return true;
  // Elapsed time as an unsigned 32-bit difference, so the roll-over of millis() changes
  // nothing; once seen ready the timer stays ready, also when that difference wraps later.
  const uint32_t elapsed = static_cast<uint32_t>(millis() - static_cast<uint32_t>(Start));
  Expired = elapsed >= Interval;
  return Expired;
}

void MyTimer::setInterval_HOURS(uint64_t hours) {
  setInterval_MILLISECONDS(hours * 3600000ull);
}
void MyTimer::setInterval_MINUTES(uint64_t minutes) {
  setInterval_MILLISECONDS(minutes * 60000ull);
}
void MyTimer::setInterval_SECONDS(uint64_t seconds) {
  setInterval_MILLISECONDS(seconds * 1000ull);
}
void MyTimer::setInterval_MILLISECONDS(uint64_t ms) {
  Interval = ms;
  Expired = false;
}

uint64_t MyTimer::countdown() {
  if (isReady()) return 0;
  const uint32_t elapsed = static_cast<uint32_t>(millis() - static_cast<uint32_t>(Start));
  return Interval - elapsed;
}

float myMap(double x, double in_min, double in_max, double out_min, double out_max) {
  return static_cast<float>((x - in_min) * (out_max - out_min) / (in_max - in_min) + out_min);
}
