#pragma once
// The capture actions' side of every frame, on the capture thread, after the frame
// has been shown: a photo or an interval shot is written when one was asked for,
// a movie gets the frame (or, paused, only its sound) and a running webcam stream
// sends it.

#include <cstdint>

#include "image/frame.h"

namespace vizora {

struct Program;

// The frame the renderer has just shown; the result is the frame callback's.
int32_t ConsumeFrame(Program& program, CaptureFrame& frame);

}  // namespace vizora
