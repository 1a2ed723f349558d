/*
 * Implements the mutex on a heap-allocated std::recursive_mutex, so the owning thread may lock it
 * again but must unlock once per lock.
 */
#include <mutex>

#include "mbed.h"

namespace rtos {

Mutex::Mutex() : impl_(new std::recursive_mutex) {}
Mutex::~Mutex() {
  delete static_cast<std::recursive_mutex*>(impl_);
}
void Mutex::lock() {
  static_cast<std::recursive_mutex*>(impl_)->lock();
}
void Mutex::unlock() {
  static_cast<std::recursive_mutex*>(impl_)->unlock();
}
bool Mutex::trylock() {
  return static_cast<std::recursive_mutex*>(impl_)->try_lock();
}

}  // namespace rtos
