/*
 * Gives a new program its two capture services as lambdas holding its address, which stays valid
 * because programs cannot be copied.
 */
#include "core/program.h"

#include "core/capture_actions.h"

namespace vizora {

Program::Program(bool screenRecordingMode) : screenRecording(screenRecordingMode) {
  services.captureAction = [this](int32_t key) { return CaptureAction(*this, key); };
  services.chooseAction = [this](int32_t item, bool videoMenu) { return ChooseAction(*this, item, videoMenu); };
}

}  // namespace vizora
