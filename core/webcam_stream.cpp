#include "core/webcam_stream.h"

#include <cstring>
#include <string>

#include "core/program.h"
#include "webcam/webcam_host.h"
#include "webcam/webcam_protocol.h"

namespace vizora {

namespace {

// What the overlay shows of the connection, copied once per frame.
void PublishStatus(WebcamProgress& progress, const WebcamStatus& status) {
  progress.connected = status.connected;
  progress.attempts = status.attempts;
  progress.bytesSent = status.bytesSent;
  progress.sendingTimeMs = status.sendingTimeMs;
}

// The JPEG already in the packet buffer may go out again only when it was coded from
// a frame with this checksum and its packet reached the receiver: after a failed send
// the screen is coded anew, as a camera frame always is.
bool CanResend(const WebcamStream& stream, uint32_t checksum) {
  return stream.jpegSize != 0 && stream.jpegChecksum == checksum && stream.sender.PacketsSent() != 0 &&
         stream.sender.DeliveredTag() == checksum && !stream.sender.LastSendFailed();
}

}  // namespace

bool StartWebcamStream(Program& program, uint16_t port) {
  WebcamStream& stream = program.webcam;
  const SettingsTable& settings = program.settings;
  const std::string host = WebcamHostFor(EffectiveIndex(settings.WebcamServer), settings.webcamServerItems[1].label);
  stream.jpegSize = 0;
  stream.jpegChecksum = 0;
  stream.framesEncoded = 0;
  stream.framesReused = 0;
  PublishStatus(program.progress.webcam, WebcamStatus{});
  return stream.sender.Start(host, port);
}

void StopWebcamStream(Program& program) {
  program.state = CaptureState::kChoosing;
  program.webcam.sender.Stop();
  program.state = CaptureState::kIdle;
}

void ConsumeWebcamFrame(Program& program, CaptureFrame& frame) {
  WebcamStream& stream = program.webcam;
  WebcamSender& sender = stream.sender;
  const uint32_t now = program.renderer.frameTick;
  if (!sender.Connected()) {
    program.progress.video.startTick = now;  // the rate restarts with the connection
  } else {
    sender.DropIfStalled(now);
  }
  PublishStatus(program.progress.webcam, sender.Status());

  // Taken before the encoder converts the frame in place.
  const uint32_t checksum = program.screenRecording ? FrameChecksum(frame) : 0;
  if (!sender.BeginPacket()) return;  // still sending the last one: this frame is dropped

  ImageBuffer& work = program.work;
  auto* packet = reinterpret_cast<uint8_t*>(work.pixels());
  if (packet == nullptr || work.byteSize() <= kPacketHeaderSize) {
    sender.CancelPacket();
    return;
  }
  uint32_t size = 0;
  if (program.screenRecording && CanResend(stream, checksum)) {
    size = stream.jpegSize;
    ++stream.framesReused;
  } else {
    size = EncodeFrame(program.jpeg, packet + kPacketHeaderSize, work.byteSize() - kPacketHeaderSize, frame, false);
    // The tick and the size take the place of the stream's first 8 bytes.
    if (size < kJpegLead.size()) size = 0;
    stream.jpegSize = size;
    stream.jpegChecksum = checksum;
    if (size != 0) ++stream.framesEncoded;
  }
  if (size == 0) {
    sender.CancelPacket();
    return;
  }
  const JpegSettings& jpeg = program.jpeg.settings;
  const uint32_t length = WritePacketFields(packet, {size, now, jpeg.width, jpeg.height, jpeg.orientation});
  sender.HandOver(packet, length, checksum);
}

}  // namespace vizora
