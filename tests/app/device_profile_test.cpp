/*
 * Fills DeviceFacts by hand, runs DetectDevice and checks the DeviceProfile it produces, so no
 * real device is needed. The model text picks a model code, and the code brings the picture sizes
 * and defaults with it; the camera library, platform type and processor text then adjust the
 * outcome. Facts left at their defaults stand for questions the device did not answer.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/device_detection.h"

namespace vizora {
namespace {

struct ModelCase {
  const char* oemText;
  int32_t code;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ModelCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const ModelCase& c, std::ostream* out) { *out << '"' << c.oemText << "\" -> " << c.code; }

// The first matching row decides, so the order of the model table is tested here too.
class ModelCodeFromText : public testing::TestWithParam<ModelCase> {};

TEST_P(ModelCodeFromText, FindsTheFirstMatchingModel) {
  DeviceProfile profile;
  DeviceFacts facts;
  // Only the text is filled in, so no other fact can influence the code.
  facts.oemInfo = GetParam().oemText;
  DetectDevice(profile, facts);
  EXPECT_EQ(profile.modelCode, GetParam().code) << GetParam().oemText;
}

// Where two rows could match, the expected code shows which comes first: "QTEK 8083" contains both
// "80" and "83" and gets 7, not 10.
INSTANTIATE_TEST_SUITE_P(
    Models, ModelCodeFromText,
    testing::Values(ModelCase{"QTEK 8300", 10},          // "83" only
                    ModelCase{"QTEK 8083", 7},           // "80" row comes before "83"
                    ModelCase{"SPV 500", 7}, ModelCase{"SPV 550", 9},  // "500" does not match 550
                    ModelCase{"XPM10AX", 0},             // inside a longer word
                    ModelCase{"pm10a", 0},               // the text is upper-cased first
                    ModelCase{"i-mate SP5m", 10}, ModelCase{"LOOX 720", 12}, ModelCase{"LOOX 610", 15},
                    ModelCase{"MPX220", 14}, ModelCase{"WIZA200", 5}, ModelCase{"HERMES", 11},
                    ModelCase{"STAR TREK", 8},           // "STAR" is the last row
                    ModelCase{"Desktop PC", 15}, ModelCase{"", 15}));

TEST(DetectDevice, CameraLibraryMakesAnUnknownDeviceACameraDevice) {
  DeviceProfile profile;
  DeviceFacts facts;
  // With a text that names no known model, this flag leads to code 13 instead of 15.
  facts.cameraLibraryBound = true;
  facts.oemInfo = "SOME PHONE";
  DetectDevice(profile, facts);
  EXPECT_EQ(profile.modelCode, 13);
  EXPECT_EQ(profile.largestPhoto, (FrameSize{1280, 1024}));
  EXPECT_EQ(profile.largestVideo, (FrameSize{640, 480}));
  EXPECT_EQ(TraitsOfModel(13).camera, CameraSource::kOemLibrary);
}

TEST(DetectDevice, WithoutAnyAnswerTheDeviceHasNoCamera) {
  DeviceProfile profile;
  DetectDevice(profile, DeviceFacts{});
  EXPECT_EQ(profile.modelCode, 15);
  EXPECT_FALSE(profile.pxa27x);
  EXPECT_FALSE(profile.smartphone);
  EXPECT_EQ(profile.modelText, "");
  EXPECT_EQ(profile.largestPhoto, (FrameSize{640, 480}));
  EXPECT_EQ(profile.largestVideo, (FrameSize{352, 288}));
  EXPECT_EQ(TraitsOfModel(15).camera, CameraSource::kScreen);
  EXPECT_EQ(profile.screen.framePointer, nullptr);
}

TEST(DetectDevice, ModelSetsDefaultsAndSizes) {
  DeviceProfile profile;
  DeviceFacts facts;
  // Given in lower case and expected back as "PU10": the profile keeps the upper-cased text.
  facts.oemInfo = "pu10";
  DetectDevice(profile, facts);
  EXPECT_EQ(profile.modelCode, 3);
  EXPECT_EQ(profile.modelText, "PU10");
  // No processor text was given, so this answer can only come from the model.
  EXPECT_TRUE(profile.pxa27x) << "code 3 has a PXA27x whatever the processor says";
  EXPECT_EQ(profile.defaultPixelOrder, 0);
  EXPECT_EQ(profile.defaultRotation, 2);
  EXPECT_EQ(profile.defaultOrientation, 2);
  EXPECT_EQ(profile.largestVideo, (FrameSize{1280, 1024}));
}

TEST(DetectDevice, SmartphonesRecordVideoAtMost352x288) {
  DeviceProfile profile;
  DeviceFacts facts;
  facts.oemInfo = "PM300";
  facts.platformType = "SmartPhone";
  DetectDevice(profile, facts);
  EXPECT_TRUE(profile.smartphone);
  // The smartphone limit touches video only; photos keep the model's full size.
  EXPECT_EQ(profile.largestPhoto, (FrameSize{1600, 1200}));
  EXPECT_EQ(profile.largestVideo, (FrameSize{352, 288}));

  facts.platformType = "smartphone";  // only the exact text counts
  // The same profile is used again, so the flag must be cleared, not merely left unset.
  DetectDevice(profile, facts);
  EXPECT_FALSE(profile.smartphone);
}

TEST(DetectDevice, ModelTextIsCutTo127Characters) {
  DeviceProfile profile;
  DeviceFacts facts;
  facts.oemInfo = std::string(200, 'a');
  DetectDevice(profile, facts);
  EXPECT_EQ(profile.modelText, std::string(127, 'A'));
}

struct ProcessorCase {
  const char* text;
  bool pxa27x;
};

TEST(IsPxa27x, NeedsBothPxaAndTwentySeven) {
  // Each half alone is not enough: "PXA255" lacks the 27 and "i7-2700K" lacks the PXA. Case does
  // not matter, and a line break may stand between the two.
  const ProcessorCase cases[] = {
      {"XScale-PXA270 rev 7 (v5l)", true}, {"Intel PXA255", false},  {"pxa272", true},
      {"PXA\n27", true},                   {"Cortex-A53", false},    {"Intel(R) Core(TM) i7-2700K", false},
  };
  for (const ProcessorCase& c : cases) EXPECT_EQ(IsPxa27x(c.text), c.pxa27x) << c.text;
}

TEST(DetectDevice, ProcessorDecidesForModelsWithoutAFixedAnswer) {
  DeviceProfile profile;
  DeviceFacts facts;
  // Code 15 has no fixed answer, so the processor text decides here; with no text the flag stays
  // false.
  facts.processorText = "XScale-PXA270";
  DetectDevice(profile, facts);
  EXPECT_EQ(profile.modelCode, 15);
  EXPECT_TRUE(profile.pxa27x);
}

}  // namespace
}  // namespace vizora
