#pragma once
// How every SIMD dispatch picks its kernel set: the sets this processor can run are
// listed with the plain reference first and the fastest last, and the last is taken
// unless an environment variable forces the reference, so that a user can tell a SIMD
// fault from a fault elsewhere. Header-only: the encoder library uses it too, and that
// library links nothing but libc.

#include <cstdlib>

namespace vizora {

// True when `variable` is set to anything but "" or a value starting with '0'.
inline bool ReferenceForcedBy(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && value[0] != '\0' && value[0] != '0';
}

// Writes the reference set, then the fast sets `listFast(out, capacity)` writes
// (slowest first). Returns how many were written.
template <class Kernels, class ListFast>
int ListKernelSets(const Kernels& reference, ListFast listFast, Kernels* out, int capacity) {
  if (capacity < 1) return 0;
  out[0] = reference;
  return 1 + listFast(out + 1, capacity - 1);
}

// The set to run: the last of those `listAll(out, capacity)` writes (at most kMostSets),
// or the first, the reference, when `forceVariable` is set.
template <class Kernels, int kMostSets, class ListAll>
Kernels ChooseKernelSet(ListAll listAll, const char* forceVariable) {
  Kernels all[kMostSets];
  const int count = listAll(all, kMostSets);
  return ReferenceForcedBy(forceVariable) ? all[0] : all[count - 1];
}

}  // namespace vizora
