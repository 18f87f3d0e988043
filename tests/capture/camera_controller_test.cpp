#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture/camera_controller.h"

namespace vizora {
namespace {

// A camera that writes down every call it gets.
std::vector<std::string> calls;
// The answer of FakeSetProperty. SetUpController puts it back to 1, so a test that wants a
// refusing camera must set 0 after that call.
int32_t setPropertyResult = 1;

int32_t FakeInit(int32_t* sensor) {
  calls.push_back("Init " + std::to_string(*sensor));
  return 1;
}
int32_t FakeBegin(BeginParams* params) {
  // The window edges are inclusive, hence the + 1: left 0 and right 319 are logged as 320.
  calls.push_back("Begin " + std::to_string(params->windowRight - params->windowLeft + 1) + "x" +
                  std::to_string(params->windowBottom - params->windowTop + 1) + " exposure " +
                  std::to_string(params->exposureMode));
  return 1;
}
int32_t FakeEnd() {
  calls.push_back("End");
  return 1;
}
int32_t FakeDeinit() {
  calls.push_back("Deinit");
  return 1;
}
int32_t FakeSetProperty(int32_t id, int32_t value) {
  calls.push_back("SetProperty " + std::to_string(id) + " " + std::to_string(value));
  // The request is logged before this answer is given, so a refused property still shows up in
  // calls.
  return setPropertyResult;
}
// The reads and the register access leave no line in calls, so the expected lists need not mention
// them.
int32_t FakeGetProperty(int32_t, int32_t*) { return 1; }
int32_t FakeReadRegister(int32_t, uint16_t*) { return 1; }
int32_t FakeWriteRegister(int32_t, int32_t) { return 1; }
int32_t FakeFlashLight(int32_t mode) {
  calls.push_back("FlashLight " + std::to_string(mode));
  return 1;
}

// The entries are positional. FakeEnd and FakeDeinit have the same signature, so swapping them
// would still compile and only the logged order would tell.
const CaptureBackend kFakeCamera{FakeInit,        FakeBegin,        FakeEnd,           FakeDeinit,    FakeSetProperty,
                                 FakeGetProperty, FakeReadRegister, FakeWriteRegister, FakeFlashLight};

// A second source, as the test picture stands in for a camera that went.
int32_t OtherInit(int32_t*) {
  // Both sources write to the same list; the "other" prefix tells which one was called.
  calls.push_back("other Init");
  return 1;
}
int32_t OtherBegin(BeginParams*) {
  calls.push_back("other Begin");
  return 1;
}
int32_t OtherEnd() {
  calls.push_back("other End");
  return 1;
}
int32_t OtherDeinit() {
  calls.push_back("other Deinit");
  return 1;
}
int32_t OtherSetProperty(int32_t, int32_t) { return 1; }

// The functions borrowed from the fake camera are ones that log nothing, so no line of this source
// can be taken for the camera's. The flashlight entry is null.
const CaptureBackend kOtherSource{OtherInit,       OtherBegin,       OtherEnd,          OtherDeinit, OtherSetProperty,
                                  FakeGetProperty, FakeReadRegister, FakeWriteRegister, nullptr};

class ControllerTest : public testing::Test {
 protected:
  void SetUpController(int32_t modelCode, bool screenRecording = false, Rect captureWindow = {}) {
    calls.clear();
    setPropertyResult = 1;
    // The profile is filled in before SetUp because the property ranges derived from the model
    // code are expected to be in place as soon as this helper returns.
    device_.modelCode = modelCode;
    device_.largestPhoto = {1280, 960};
    device_.largestVideo = {640, 480};
    controller_.SetUp({&kFakeCamera, nullptr, screenRecording, {480, 640}, captureWindow, nullptr});
  }
  // A failed ASSERT leaves only this helper, not the test that called it.
  void Running() {
    ASSERT_EQ(controller_.OpenCamera(), 1);
    controller_.RefreshGeometry();
    ASSERT_EQ(controller_.StartCapture(), 1);
    calls.clear();
  }
  // The settings and the profile are declared before the controller because it is built on them
  // and must be destroyed first.
  SettingsTable settings_;
  DeviceProfile device_;
  CameraController controller_{settings_, device_};
};

TEST_F(ControllerTest, OpenIsIdempotentAndStartRunsTheWindow) {
  SetUpController(13);
  EXPECT_EQ(controller_.OpenCamera(), 1);
  EXPECT_EQ(controller_.OpenCamera(), 1);
  EXPECT_EQ(calls, (std::vector<std::string>{"Init 1"}));
  EXPECT_EQ(controller_.StartCapture(), 1);
  EXPECT_EQ(controller_.StartCapture(), 1);
  EXPECT_EQ(calls.back(), "Begin 320x240 exposure 2") << "the 640x480 photo previews at the 320x240 limit";
  // Init and one Begin: the second StartCapture succeeded without beginning again.
  EXPECT_EQ(calls.size(), 2u);
  EXPECT_EQ(controller_.CloseCamera(), 1);
  EXPECT_EQ(calls.back(), "Deinit");
  EXPECT_EQ(controller_.CloseCamera(), 0) << "closing a closed camera does nothing";
}

TEST_F(ControllerTest, UnchangedGeometryTouchesNothing) {
  SetUpController(13);
  Running();
  // The answer 0 means the running capture was left as it is; 1 means it was restarted.
  EXPECT_EQ(controller_.ApplyGeometry(true, false), 0);
  EXPECT_TRUE(calls.empty());
}

TEST_F(ControllerTest, SnapshotWithFlashAlwaysRestartsAndFlashesBeforeBegin) {
  SetUpController(13);
  Running();
  settings_.Flashlight.current = 1;
  controller_.snapshotRequested = true;
  EXPECT_EQ(controller_.ApplyGeometry(true, false), 1);
  // The flash request has to fall between End and Begin, so that the light is set before the
  // shot's frames start. Exposure 4 replaces the preview's 2.
  EXPECT_EQ(calls, (std::vector<std::string>{"End", "FlashLight 3", "Begin 640x480 exposure 4"}))
      << "the shot runs at the photo's full size";
  EXPECT_TRUE(controller_.snapshotArmed);
  EXPECT_FALSE(controller_.snapshotRequested);
}

TEST_F(ControllerTest, SnapshotWithoutChangeIsArmedInPlace) {
  SetUpController(13);
  settings_.PreviewExposure.current = 1;  // the same exposure as the snapshot's
  settings_.PhotoSize.current = 1;        // 320 x 240: no smaller preview geometry
  Running();
  // Set beforehand so that the last check proves arming clears it; a signal left from an earlier
  // shot would otherwise pass for this one.
  controller_.snapshotEvent.Set();
  controller_.snapshotRequested = true;
  EXPECT_EQ(controller_.ApplyGeometry(true, false), 0);
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(controller_.snapshotArmed);
  EXPECT_FALSE(controller_.snapshotEvent.IsSet());
}

TEST_F(ControllerTest, NormalEffectReopensTheCameraAndKeepsNightMode) {
  SetUpController(13);
  Running();
  settings_.NightMode.current = 1;
  controller_.ApplyProperty(settings_.NightMode);
  // Drops the request night mode itself caused; only the effect's calls are compared.
  calls.clear();
  settings_.Effect.current = 0;
  controller_.ApplyProperty(settings_.Effect);
  // Opening sends both chosen values of property 10, then the effect is applied.
  EXPECT_EQ(calls, (std::vector<std::string>{"End", "Deinit", "Init 1", "SetProperty 10 128", "SetProperty 10 128",
                                             "SetProperty 10 128", "Begin 320x240 exposure 2"}));
}

TEST_F(ControllerTest, OtherPropertiesAreSentWhileCaptureGoesOn) {
  SetUpController(13);
  Running();
  settings_.Hue.current = 6;
  EXPECT_EQ(controller_.ApplyProperty(settings_.Hue), 1);
  // Hue is sent as its index plus one: index 6 becomes 7.
  EXPECT_EQ(calls, (std::vector<std::string>{"SetProperty 7 7"}));
  calls.clear();
  settings_.Flicker.current = 1;
  controller_.ApplyProperty(settings_.Flicker);
  // Flicker is handled differently from hue: capture is stopped before the request and begun again
  // after it. Index 1 goes out as 2.
  EXPECT_EQ(calls, (std::vector<std::string>{"End", "SetProperty 1 2", "Begin 320x240 exposure 2"}));
  controller_.CloseCamera();
  EXPECT_EQ(controller_.ApplyProperty(settings_.Hue), 0) << "nothing is sent to a closed camera";
}

TEST_F(ControllerTest, OnlyChosenPropertiesAreSentWhenTheCameraOpens) {
  SetUpController(14);  // brightness and contrast have each other's ids there
  settings_.Brightness.current = 2;
  settings_.Contrast.current = 3;
  controller_.OpenCamera();
  // Brightness goes out under id 4 and contrast under id 5, each with its index as the value. The
  // settings left unchosen cause no request.
  EXPECT_EQ(calls, (std::vector<std::string>{"Init 1", "SetProperty 4 2", "SetProperty 5 3"}));
}

TEST_F(ControllerTest, PropertyRangesFollowTheModel) {
  struct Case {
    int32_t code;
    int32_t brightnessCount, brightnessStep, saturationCount, gammaCount;
  };
  // One controller is set up again for each model, so every range must be replaced and not just
  // extended: gamma has 11 entries for model 9 and must be back at 0 for model 14.
  for (const Case& c : {Case{13, 9, 1, 9, 0}, Case{6, 18, 15, 9, 0}, Case{9, 18, 15, 10, 11}, Case{14, 9, 1, 9, 0}}) {
    SetUpController(c.code);
    EXPECT_EQ(settings_.Brightness.count, c.brightnessCount) << c.code;
    EXPECT_EQ(settings_.Brightness.step, c.brightnessStep) << c.code;
    EXPECT_EQ(settings_.Saturation.count, c.saturationCount) << c.code;
    EXPECT_EQ(settings_.Gamma.count, c.gammaCount) << c.code;
  }
  SetUpController(14);
  // No brightness was chosen, so Value answers the model's default.
  EXPECT_EQ(Value(settings_.Brightness), 4);
  EXPECT_EQ(settings_.PhotoAspect.count, 1);
  EXPECT_EQ(EffectiveIndex(settings_.SnapshotExposure), 1);
}

TEST_F(ControllerTest, BrightnessScaleOfModelFiveFollowsTheCamerasAnswer) {
  SetUpController(5);
  // The length of the scale is settled only when the camera opens and answers: a refusal selects
  // the short one with indices 0 to 8, and the choice falls back to -1, none.
  setPropertyResult = 0;
  settings_.Brightness.current = 12;
  controller_.OpenCamera();
  EXPECT_EQ(settings_.Brightness.count, 9);
  EXPECT_EQ(settings_.Brightness.current, -1) << "index 12 does not exist on the short scale";
}

TEST_F(ControllerTest, RecordedAreaIsRoundedAndChecked) {
  SetUpController(15, true, Rect{10, 10, 100, 50});
  // The position stays and the size is rounded down: 100 to 96 and 50 to 48, both multiples of 16.
  EXPECT_EQ(controller_.recordedArea(), (Rect{10, 10, 96, 48}));
  SetUpController(15, true, Rect{400, 0, 100, 50});  // past the right edge of 480
  EXPECT_EQ(controller_.recordedArea(), std::nullopt);
  SetUpController(15, true, Rect{-2, 0, 100, 50});
  EXPECT_EQ(controller_.recordedArea(), std::nullopt);
  // The right edge would be 2147484024, above the largest 32-bit signed value 2147483647; a
  // wrapped, negative sum would look as if it lay left of the screen's edge.
  SetUpController(15, true, Rect{2147483000, 0, 1024, 16});  // past the screen, not wrapped round
  EXPECT_EQ(controller_.recordedArea(), std::nullopt);
  // With screen recording on, the largest video is the 480 x 640 screen and not the 640 x 480 the
  // profile started with.
  EXPECT_EQ(device_.largestVideo, (FrameSize{480, 640}));
}

TEST_F(ControllerTest, StatusLabelsShowSizeAndZoom) {
  SetUpController(13);
  settings_.PhotoSize.current = 1;  // 320 x 240
  controller_.OpenCamera();
  settings_.PhotoSize.current = 1;
  settings_.Orientation.current = 1;
  settings_.PhotoZoom.current = 1;
  controller_.RefreshGeometry();
  EXPECT_EQ(controller_.labels().size, "240x320") << "portrait shows the picture turned";
  EXPECT_EQ(controller_.labels().zoom, "100%h");
  settings_.PhotoZoom.current = 2;
  settings_.Orientation.current = 0;
  controller_.RefreshGeometry();
  EXPECT_EQ(controller_.labels().size, "320x240");
  EXPECT_EQ(controller_.labels().zoom, "200%");
}

// A camera that went and came back: the running source stops and closes, the other
// one opens on the same geometry, and the camera gets its chosen properties again.
TEST_F(ControllerTest, SwitchingSourcesKeepsGeometryAndResendsProperties) {
  SetUpController(13);
  settings_.Hue.current = 2;
  Running();
  controller_.SwitchSource(&kOtherSource);
  EXPECT_EQ(calls, (std::vector<std::string>{"End", "Deinit"}));
  // Switching only closes the old source; the new one stays closed until OpenCamera.
  EXPECT_FALSE(controller_.opened());
  EXPECT_EQ(controller_.backend(), &kOtherSource);
  calls.clear();
  Running();
  controller_.SwitchSource(&kFakeCamera);
  EXPECT_EQ(calls, (std::vector<std::string>{"other End", "other Deinit"}));
  calls.clear();
  ASSERT_EQ(controller_.OpenCamera(), 1);
  // RefreshGeometry is deliberately not called here: the 320x240 in Begin shows that the geometry
  // outlived both switches.
  ASSERT_EQ(controller_.StartCapture(), 1);
  EXPECT_EQ(calls, (std::vector<std::string>{"Init 1", "SetProperty 7 3", "Begin 320x240 exposure 2"}));
}

// The source hears of the settings it reads only at its start just before Init and
// Begin, and a restart lets a changed setting reach it.
TEST_F(ControllerTest, SourceIsPreparedBeforeEachStartAndRestartedOnRequest) {
  SetUpController(13);
  // This second SetUp replaces the configuration of the first with one that has a prepare
  // callback.
  controller_.SetUp({&kFakeCamera, nullptr, false, {480, 640}, {}, nullptr, nullptr,
                     [](const CaptureBackend& source) {
                       calls.push_back(&source == &kFakeCamera ? "prepare camera" : "prepare other");
                     }});
  controller_.RestartCapture();
  EXPECT_TRUE(calls.empty()) << "nothing runs: nothing to restart";
  ASSERT_EQ(controller_.OpenCamera(), 1);
  ASSERT_EQ(controller_.StartCapture(), 1);
  controller_.RestartCapture();
  // The restart has no second Init, since the camera stays open, and the preparation comes after
  // End, when the old run is over.
  EXPECT_EQ(calls, (std::vector<std::string>{"prepare camera", "Init 1", "prepare camera", "Begin 320x240 exposure 2",
                                             "End", "prepare camera", "Begin 320x240 exposure 2"}));
}

}  // namespace
}  // namespace vizora
