#pragma once
// The capture actions' side of every frame, on the capture thread, after the frame
// has been shown: a photo or an interval shot is written when one was asked for,
// and a movie gets the frame (or, paused, only its sound).

#include <cstdint>

#include "image/frame.h"

namespace vizora {

struct Program;

// The frame the renderer has just shown; the result is the frame callback's.
int32_t ConsumeFrame(Program& program, CaptureFrame& frame);

// XOR of the frame's whole 32-bit words: how the screen-recording mode tells an
// unchanged screen from a new one without coding it.
uint32_t FrameChecksum(const CaptureFrame& frame);

}  // namespace vizora
