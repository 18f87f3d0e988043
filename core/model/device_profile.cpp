/*
 * Holds one constant table of camera traits with a row for each model code, and a lookup that
 * turns a code into its row. Rows are built from a few shared frame sizes and named sets of camera
 * ways, so models that behave alike refer to the same set. The table is fixed at compile time and
 * never changes, so a returned reference stays valid and can be read from several threads without
 * a lock.
 */
#include "core/model/device_profile.h"

#include <array>

namespace vizora {

namespace {

constexpr FrameSize k1280x960{1280, 960};
constexpr FrameSize k1280x1024{1280, 1024};
constexpr FrameSize k1600x1200{1600, 1200};
constexpr FrameSize k640x480{640, 480};
constexpr FrameSize k352x288{352, 288};
constexpr bool kYes = true;
constexpr bool kAskCpu = false;

// Each set names only what differs from the defaults of CameraWays; this one keeps them all.
constexpr CameraWays kStandard{};
constexpr CameraWays kLcmCamera{.videoZoomedIn = true, .lacksSmallestSize = true};
constexpr CameraWays kZoomedVideo{.videoZoomedIn = true};
constexpr CameraWays kWideBrightness{.ranges = PropertyRanges::kWideBrightness};
constexpr CameraWays kProbingBrightness{.ranges = PropertyRanges::kWideBrightness, .probesBrightnessScale = true};
constexpr CameraWays kGammaCamera{.ranges = PropertyRanges::kGammaCamera};
constexpr CameraWays kDscCamera{
    .ranges = PropertyRanges::kDriverCamera, .swapsBrightnessAndContrast = true, .fourByThreeOnly = true};

// A row's position is its model code and the numbers in front are only labels, so a row put in the
// middle would shift every later code.
constexpr std::array<ModelTraits, 16> kModels{{
    /* 0 */ {kYes, 0, 0, 0, k1280x960, k1280x960, CameraSource::kLcmDriver, kLcmCamera},
    /* 1 */ {kYes, 0, 0, 0, k1280x960, k1280x960, CameraSource::kOemLibrary, kZoomedVideo},
    /* 2 */ {kAskCpu, 1, 0, 0, k1280x960, k640x480, CameraSource::kOemLibrary, kStandard},
    /* 3 */ {kYes, 0, 2, 2, k1280x1024, k1280x1024, CameraSource::kOemLibrary, kStandard},
    /* 4 */ {kAskCpu, 1, 0, 0, k1600x1200, k640x480, CameraSource::kOemLibrary, kStandard},
    /* 5 */ {kAskCpu, 1, 2, 2, k1280x1024, k640x480, CameraSource::kOemLibrary, kProbingBrightness},
    /* 6 */ {kYes, 0, 0, 2, k1280x1024, k1280x1024, CameraSource::kOemLibrary, kWideBrightness},
    /* 7 */ {kAskCpu, 1, 1, 1, k640x480, k352x288, CameraSource::kOemLibrary, kStandard},
    /* 8 */ {kAskCpu, 0, 0, 0, k1280x1024, k352x288, CameraSource::kOemLibrary, kStandard},
    /* 9 */ {kAskCpu, 1, 1, 1, k1280x1024, k352x288, CameraSource::kOemLibrary, kGammaCamera},
    /* 10 */ {kAskCpu, 1, 1, 1, k1280x1024, k352x288, CameraSource::kOemLibrary, kGammaCamera},
    /* 11 */ {kAskCpu, 1, 2, 2, k1600x1200, k640x480, CameraSource::kOemLibrary, kStandard},
    /* 12 */ {kYes, 0, 0, 0, k1280x960, k1280x960, CameraSource::kOemLibrary, kWideBrightness},
    /* 13 */ {kAskCpu, 0, 0, 0, k1280x1024, k640x480, CameraSource::kOemLibrary, kStandard},
    /* 14 */ {kAskCpu, 0, 0, 0, k1280x960, k1280x960, CameraSource::kDscDriver, kDscCamera},
    /* 15 */ {kAskCpu, 0, 0, 0, k640x480, k352x288, CameraSource::kScreen, kStandard},
}};

}  // namespace

const ModelTraits& TraitsOfModel(int32_t code) {
  // Codes 0 to 15 pick their own row; -1 or 16 gets the row of kModelNoCamera. The size is cast to
  // a signed type so that a negative code compares as negative.
  return kModels.at(code >= 0 && code < static_cast<int32_t>(kModels.size()) ? code : kModelNoCamera);
}

}  // namespace vizora
