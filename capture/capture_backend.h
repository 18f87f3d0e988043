#pragma once
// The nine operations every camera source offers. The order and the arguments are
// those of a maker's camera library, whose exports fill the table directly; the other
// sources (the camera drivers, the screen and test picture) imitate them.

#include <cstdint>

#include "image/frame.h"

namespace vizora {

// What Begin is told. The order of the fields is fixed: the record crosses into
// camera libraries and drivers unchanged. On 64-bit systems the frame callback is a
// full pointer and the record has the natural C layout of this order (88 bytes, the
// callback at offset 56).
struct BeginParams {
  int32_t exposureMode;  // 2 auto, 4 locked, 6 auto at night
  int32_t sensorWidth;
  int32_t sensorHeight;
  int32_t windowLeft;
  int32_t windowTop;
  int32_t windowRight;   // left + width - 1
  int32_t windowBottom;  // top + height - 1
  int32_t constant128;
  int32_t constant0a;
  int32_t constant0b;
  int32_t constant240;
  int32_t constant320;
  int32_t constant0c;
  FrameCallback frameCallback;
  int32_t exposureModeAgain;
  int32_t windowLeftAgain;
  int32_t windowTopAgain;
  int32_t windowRightAgain;
  int32_t windowBottomAgain;
};

struct CaptureBackend {
  int32_t (*Init)(int32_t* sensor);              // 1 main, 2 front; non-zero: ready
  int32_t (*Begin)(BeginParams* params);         // non-zero: frames flow to the callback
  int32_t (*End)();                              // no callback after it returns
  int32_t (*Deinit)();
  int32_t (*SetProperty)(int32_t id, int32_t value);
  int32_t (*GetProperty)(int32_t id, int32_t* value);
  int32_t (*ReadRegister)(int32_t reg, uint16_t* value);
  int32_t (*WriteRegister)(int32_t reg, int32_t value);
  int32_t (*FlashLight)(int32_t mode);           // may be null: test before calling
};

}  // namespace vizora
