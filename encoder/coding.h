// One picture to code: its shape, its padded planes and the coding choices. The
// main picture and a JPEG thumbnail are both coded from one of these.
#pragma once

#include <cstddef>
#include <cstdint>

#include "encoder/dct.h"
#include "encoder/entropy.h"
#include "encoder/geometry.h"
#include "encoder/jpeg_bit_writer.h"
#include "encoder/quantise.h"

namespace ovlenc {

struct CodingJob {
  const Geometry* geometry = nullptr;
  Planes planes;
  const QuantSet* quant = nullptr;
  bool adaptive = false;
  ForwardDctFn forwardDct = nullptr;
  ForwardDctPairFn forwardDctPair = nullptr;
  EncodeMcuFn encodeMcu = nullptr;
  const EntropyTables* tables = nullptr;
};

// Where block (bx, by) of a component's padded plane starts.
inline const uint8_t* BlockSamples(const CodingJob& job, int component, int bx, int by) {
  return job.planes.data[component] + static_cast<size_t>(by) * 8 * job.planes.pitch[component] + bx * 8;
}

// The dead-zone thresholds for a block's samples, or null for none.
inline const int16_t* BlockThreshold(const CodingJob& job, int component, const uint8_t* src) {
  const int zone = job.adaptive ? ClassifyBlock(src, job.planes.pitch[component]) : 0;
  return job.quant->Threshold(component == 0 ? 0 : 1, zone);
}

// Transforms and quantises block (bx, by) of a component's padded plane.
inline uint64_t TransformBlock(const CodingJob& job, int component, int bx, int by, int16_t* out) {
  const int pitch = job.planes.pitch[component];
  const uint8_t* src = BlockSamples(job, component, bx, by);
  const int table = component == 0 ? 0 : 1;
  return job.forwardDct(src, pitch, job.quant->reciprocal[table], BlockThreshold(job, component, src), out);
}

// DQT for the tables the picture uses.
void WriteQuantTables(jpeg::BitWriter& w, const CodingJob& job);

// From DQT through EOI and the zero fill: a baseline picture with one restart
// interval per MCU row.
void WriteBaselineStream(jpeg::BitWriter& w, const CodingJob& job);

// From DQT through EOI and the zero fill: a progressive picture with the fixed scan
// script (DC of all components, then AC bands 1-5, 6-15 and 16-63 per component).
// coefficients: one plane per component, 64 per block of its padded plane.
void WriteProgressiveStream(jpeg::BitWriter& w, const CodingJob& job, int16_t* const coefficients[3]);

}  // namespace ovlenc
