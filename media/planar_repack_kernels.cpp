/*
 * Splits packed rows one word at a time in plain C++ and settles, on first use, which kernels the
 * program runs. The table of choices starts with these plain forms and continues with the SIMD
 * sets, so the selection takes its first or last entry.
 */
#include "media/planar_repack_kernels.h"

#include <cstdlib>

namespace vizora {

namespace {

bool ReferenceForced() {
  const char* value = std::getenv("VIZORA_FORCE_REFERENCE");
  return value != nullptr && value[0] != '\0' && value[0] != '0';
}

// The reference entry is always written, so count - 1 is a valid index even when no SIMD set was
// added.
RepackKernels SelectRepackKernels() {
  RepackKernels all[8];
  const int count = AvailableRepackKernels(all, 8);
  return ReferenceForced() ? all[0] : all[count - 1];
}

}  // namespace

void UyvyToLumaRowReference(const uint8_t* words, uint8_t* luma, size_t pairs) {
  for (size_t k = 0; k < pairs; ++k) {
    luma[2 * k] = words[4 * k + 1];
    luma[2 * k + 1] = words[4 * k + 3];
  }
}

void UyvyToChromaRowReference(const uint8_t* words, uint8_t* cb, uint8_t* cr, size_t pairs) {
  for (size_t k = 0; k < pairs; ++k) {
    cb[k] = words[4 * k];
    cr[k] = words[4 * k + 2];
  }
}

void UyvyToChromaMeanRowReference(const uint8_t* upper, const uint8_t* lower, uint8_t* cb, uint8_t* cr,
                                  size_t pairs) {
  for (size_t k = 0; k < pairs; ++k) {
    // The bytes are summed as int, so 255 + 255 + 1 does not wrap; 10 and 11 give 22 >> 1 = 11.
    cb[k] = static_cast<uint8_t>((upper[4 * k] + lower[4 * k] + 1) >> 1);
    cr[k] = static_cast<uint8_t>((upper[4 * k + 2] + lower[4 * k + 2] + 1) >> 1);
  }
}

int AvailableRepackKernels(RepackKernels* out, int capacity) {
  if (capacity < 1) return 0;
  out[0] = RepackKernels{"reference", UyvyToLumaRowReference, UyvyToChromaRowReference, UyvyToChromaMeanRowReference};
  return 1 + FastRepackKernels(out + 1, capacity - 1);
}

const RepackKernels& ActiveRepackKernels() {
  static const RepackKernels chosen = SelectRepackKernels();
  return chosen;
}

}  // namespace vizora
