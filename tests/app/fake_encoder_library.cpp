// An encoder library that only says who it is: its factory reports a fixed code.

#include "encoder/ovlenc.h"

#if defined(FAKE_ENCODER_maker)
extern "C" __attribute__((visibility("default"))) int32_t gCreateJpegImageEncoder(JpegEncoder**,
                                                                                  const JpegEncoderParams*) {
  return 1;
}
#elif defined(FAKE_ENCODER_own)
extern "C" __attribute__((visibility("default"))) int32_t Ovlenc(JpegEncoder**, const JpegEncoderParams*) {
  return 2;
}
#else
extern "C" __attribute__((visibility("default"))) int32_t SomethingElse() { return 3; }
#endif
