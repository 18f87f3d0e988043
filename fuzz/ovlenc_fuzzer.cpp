// The Ovlenc factory with any parameter record, and Encode of every picture it accepts
// into a buffer of exactly the size it states, followed by guard bytes that must stay
// as they were: the library promises never to write past its estimate.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdint>
#include <vector>

#include "encoder/ovlenc.h"
#include "fuzz/fuzz_check.h"

namespace {

constexpr size_t kGuardBytes = 64;
constexpr uint8_t kGuardValue = 0xA5;
// Pictures coded per input stay small enough for many runs a second; the factory
// still sees every size.
constexpr int64_t kLargestCodedPixels = 256 * 256;
constexpr int32_t kLargestCodedEstimate = 64 << 20;

// Mostly the sizes a picture has, sometimes any number at all.
int32_t Dimension(FuzzedDataProvider& input) {
  if (input.ConsumeIntegralInRange(0, 7) == 0) return input.ConsumeIntegral<int32_t>();
  return input.ConsumeIntegralInRange<int32_t>(0, 80);
}

int32_t Choice(FuzzedDataProvider& input, int32_t low, int32_t high) {
  if (input.ConsumeIntegralInRange(0, 15) == 0) return input.ConsumeIntegral<int32_t>();
  return input.ConsumeIntegralInRange(low, high);
}

// The bytes of one input picture, by the layouts of ovlenc.h.
size_t PictureBytes(int32_t kind, int64_t width, int64_t height) {
  const int64_t pixels = width * height;
  switch (kind) {
    case OVLENC_INPUT_YUV420_PLANAR: return static_cast<size_t>(pixels + 2 * (width / 2) * (height / 2));
    case OVLENC_INPUT_YUV422_PLANAR: return static_cast<size_t>(pixels + 2 * (width / 2) * height);
    case OVLENC_INPUT_GREY: return static_cast<size_t>(pixels);
    case OVLENC_INPUT_RGB565:
    case OVLENC_INPUT_YUYV_TO_420:
    case OVLENC_INPUT_YUYV_TO_422: return static_cast<size_t>(pixels * 2);
    default: return static_cast<size_t>(pixels * 3);  // three planes or three bytes a pixel
  }
}

bool KnownError(int32_t result) {
  return result == OVLENC_ERROR_MEMORY || result == OVLENC_ERROR_KIND || result == OVLENC_ERROR_CODING_MODE ||
         result == OVLENC_ERROR_SIZE || result == OVLENC_ERROR_ARGUMENT;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  std::array<uint16_t, 64> luma{}, chroma{};
  JpegEncoderParams params{};
  params.width = Dimension(input);
  params.height = Dimension(input);
  params.precision = 8;
  params.inputKind = Choice(input, 0, 11);
  params.quality = Choice(input, 0, 101);
  params.codingMode = Choice(input, 0, 3);
  params.adaptiveQuantisation = input.ConsumeBool();
  params.thumbnailEnable = input.ConsumeIntegralInRange(0, 2);
  params.thumbnailType = Choice(input, 0, 3);
  params.thumbnailWidth = Dimension(input);
  params.thumbnailHeight = Dimension(input);
  params.customLumaTableFlag = input.ConsumeIntegralInRange(0, 2);
  params.customChromaTableFlag = input.ConsumeIntegralInRange(0, 2);
  for (uint16_t& value : luma) value = input.ConsumeIntegral<uint16_t>();
  for (uint16_t& value : chroma) value = input.ConsumeIntegral<uint16_t>();
  // A flag without a table must be safe too.
  params.customLumaTable = input.ConsumeBool() ? luma.data() : nullptr;
  params.customChromaTable = input.ConsumeBool() ? chroma.data() : nullptr;
  const bool noise = input.ConsumeBool();
  uint32_t seed = input.ConsumeIntegral<uint32_t>() | 1;

  JpegEncoder* const untouched = reinterpret_cast<JpegEncoder*>(uintptr_t{0x1234});
  JpegEncoder* encoder = untouched;
  const int32_t created = Ovlenc(&encoder, &params);
  if (created != 0) {
    FUZZ_CHECK(KnownError(created));
    FUZZ_CHECK(encoder == untouched);
    return 0;
  }
  FUZZ_CHECK(encoder != nullptr && encoder != untouched);
  int32_t estimate = 0;
  encoder->GetProperty(encoder, OVLENC_PROPERTY_SIZE_ESTIMATE, &estimate);
  FUZZ_CHECK(estimate >= 4096);

  if (int64_t{params.width} * params.height <= kLargestCodedPixels && estimate <= kLargestCodedEstimate) {
    // The picture in a buffer of its exact size, so a read past it is caught.
    std::vector<uint8_t> picture(PictureBytes(params.inputKind, params.width, params.height));
    const std::vector<uint8_t> rest = input.ConsumeRemainingBytes<uint8_t>();
    for (size_t i = 0; i < picture.size(); ++i) {
      if (noise || rest.empty()) {
        seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
        picture[i] = static_cast<uint8_t>(seed);
      } else {
        picture[i] = rest[i % rest.size()];
      }
    }
    std::vector<uint8_t> output(static_cast<size_t>(estimate) + kGuardBytes, kGuardValue);
    uint32_t length = 12345;
    const int32_t encoded = encoder->Encode(encoder, picture.data(), output.data(), &length);
    for (size_t i = 0; i < kGuardBytes; ++i) FUZZ_CHECK(output[static_cast<size_t>(estimate) + i] == kGuardValue);
    FUZZ_CHECK(encoded == 0 || encoded == OVLENC_ERROR_OUTPUT_FULL);
    if (encoded == 0) {
      FUZZ_CHECK(length >= 4 && length <= static_cast<uint32_t>(estimate) && length % 4 == 0);
      FUZZ_CHECK(output[0] == 0xFF && output[1] == 0xD8);
      size_t end = length;
      while (end > length - 4 && output[end - 1] == 0) --end;
      FUZZ_CHECK(output[end - 2] == 0xFF && output[end - 1] == 0xD9);
    } else {
      FUZZ_CHECK(length == 0);
    }
  }
  FUZZ_CHECK(encoder->Destroy(encoder) == 0);
  return 0;
}
