#pragma once
// The webcam stream on the control core's side. The Action key starts the sender
// towards the host of the "Server" setting and stops it again; while the stream runs,
// every frame is encoded straight into the packet buffer (the work image, behind the
// packet's 32 header bytes) and handed to the sender, or dropped while the sender is
// still busy with the one before.
//
// Recording the screen, a frame equal to the one whose packet went out last is not
// encoded again: the JPEG still in the buffer goes out anew with the new frame's tick.
// Equal means the same checksum (the XOR of the frame's 32-bit words), as the AVI
// writer judges it too.

#include <atomic>
#include <cstdint>

#include "image/frame.h"
#include "webcam/webcam_sender.h"

namespace vizora {

struct Program;

struct WebcamStream {
  WebcamSender sender;

  // Capture thread only, reset by the start (before the state says Capturing).
  uint32_t jpegSize = 0;      // of the JPEG in the packet buffer; 0: none in this stream
  uint32_t jpegChecksum = 0;  // of the screen frame it was coded from

  // Frames of this stream that were encoded, and screen frames that went out as the
  // JPEG already in the buffer instead (read by tests and diagnostics).
  std::atomic<uint32_t> framesEncoded{0};
  std::atomic<uint32_t> framesReused{0};
};

// The capture action in the Webcam mode, from Idle with the encoder prepared: starts
// the sender towards the chosen host ("Auto": the synchronisation link's peer, else
// the host from Config.txt), at `port` (tests choose their own). False when it cannot
// start; the caller then stays Idle, else it enters Capturing.
bool StartWebcamStream(Program& program, uint16_t port = kWebcamPort);
// From Capturing: ends the sender (within about 100 ms) and returns to Idle.
void StopWebcamStream(Program& program);

// The frame consumer in the Webcam mode, for a frame taken while Capturing.
void ConsumeWebcamFrame(Program& program, CaptureFrame& frame);

}  // namespace vizora
