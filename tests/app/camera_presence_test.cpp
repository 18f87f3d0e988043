// Which source runs as cameras come and go, on a recording camera module and a
// recording stand-in for the test picture: start-up without a camera, plug events,
// a busy camera asked again, and a maker's library that knows none of it.

#include "app/camera_presence.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vizora {
namespace {

// One log for the camera, the test picture and Configure, so the order between them can be
// checked.
std::vector<std::string> calls;
// What the fake camera's Init and Begin return; a test sets one to 0 to make that step fail.
int32_t cameraInit = 1;
int32_t cameraBegin = 1;
// What GetStatus answers. Init and Begin update it, and tests overwrite it to play a camera that
// was lost or closed.
int32_t moduleStatus = VIZORA_CAMERA_CLOSED;
VizoraCameraPlugHandler plugHandler = nullptr;

int32_t CameraInit(int32_t*) {
  calls.push_back("camera Init");
  // A failed Init reads as no camera at all, while a failed Begin reads as busy; the tests expect
  // a different standing text for the two.
  moduleStatus = cameraInit != 0 ? VIZORA_CAMERA_READY : VIZORA_CAMERA_NONE;
  return cameraInit;
}
int32_t CameraBegin(BeginParams*) {
  calls.push_back("camera Begin");
  // Begin fails as the module's does for a camera another program holds.
  moduleStatus = cameraBegin != 0 ? VIZORA_CAMERA_STREAMING : VIZORA_CAMERA_BUSY;
  return cameraBegin;
}
// End and Deinit leave moduleStatus alone, so a test that needs the closed state sets it itself.
int32_t CameraEnd() {
  calls.push_back("camera End");
  return 1;
}
int32_t CameraDeinit() {
  calls.push_back("camera Deinit");
  return 1;
}
// Logging id and value shows which settings reach the camera and that they come between Init and
// Begin.
int32_t CameraSetProperty(int32_t id, int32_t value) {
  calls.push_back("camera SetProperty " + std::to_string(id) + " " + std::to_string(value));
  return 1;
}
int32_t Unused(int32_t, int32_t*) { return 1; }
int32_t UnusedRead(int32_t, uint16_t*) { return 1; }
int32_t UnusedWrite(int32_t, int32_t) { return 1; }

int32_t PictureInit(int32_t*) {
  calls.push_back("picture Init");
  return 1;
}
int32_t PictureBegin(BeginParams*) {
  calls.push_back("picture Begin");
  return 1;
}
int32_t PictureEnd() {
  calls.push_back("picture End");
  return 1;
}
int32_t PictureDeinit() {
  calls.push_back("picture Deinit");
  return 1;
}
// Not logged, so settings sent to the test picture do not appear in the expected lists.
int32_t PictureSetProperty(int32_t, int32_t) { return 1; }

// Writes its arguments into the log, for example "Configure /dev/video2 40 0"; a null path shows
// as "first".
int32_t Configure(const char* path, int32_t intervalMs, int32_t reversed) {
  calls.push_back(std::string("Configure ") + (path != nullptr ? path : "first") + " " + std::to_string(intervalMs) +
                  " " + std::to_string(reversed));
  return 1;
}
int32_t GetStatus() { return moduleStatus; }
// Keeps the handler so that a test can call it as the module's thread would. The context is not
// kept; the test passes presence_ itself.
int32_t SetPlugHandler(VizoraCameraPlugHandler handler, void*) {
  plugHandler = handler;
  return 1;
}

const CaptureBackend kCamera{CameraInit, CameraBegin, CameraEnd,   CameraDeinit, CameraSetProperty,
                             Unused,     UnusedRead,  UnusedWrite, nullptr};
const CaptureBackend kTestPicture{PictureInit, PictureBegin, PictureEnd,  PictureDeinit, PictureSetProperty,
                                  Unused,      UnusedRead,   UnusedWrite, nullptr};

class CameraPresenceTest : public ::testing::Test {
 protected:
  // The fakes' state is global and outlasts a test, so it is put back before the next one.
  void SetUp() override {
    calls.clear();
    cameraInit = 1;
    cameraBegin = 1;
    moduleStatus = VIZORA_CAMERA_CLOSED;
    plugHandler = nullptr;
    program_.device.modelCode = kModelUnknownWithCameraLibrary;
    // The lambda uses presence_, which is declared after program_. That works because it is
    // installed in SetUp, when the fixture's members already exist.
    program_.camera.SetUp({&kCamera, nullptr, false, {480, 640}, {}, nullptr, nullptr,
                           [this](const CaptureBackend& source) { presence_.BeforeStart(source); }});
  }
  // Without the extension the sources look like a library that offers neither configuration,
  // status nor plug events. Arrivals and departures are only noted in posted_; the tests call
  // OnPlug themselves.
  void Connect(bool withExtension = true) {
    CameraPresence::Sources sources{&kCamera, &kTestPicture, {}, "/dev/video2",
                                    [this](bool arrived) { posted_.push_back(arrived); }};
    if (withExtension) sources.extension = {Configure, GetStatus, SetPlugHandler, nullptr};
    presence_.Connect(std::move(sources));
  }
  const char* standing() const { return program_.status.standing.load(); }

  Program program_;
  // Built on a reference to program_, so it has to be declared after it and is destroyed before
  // it.
  CameraPresence presence_{program_};
  std::vector<bool> posted_;
};

TEST_F(CameraPresenceTest, WithoutACameraTheTestPictureRunsUntilOneArrives) {
  Connect();
  // Init fails from here on, which stands for no camera being attached.
  cameraInit = 0;
  ASSERT_TRUE(presence_.Start());
  ASSERT_NE(plugHandler, nullptr) << "watching before the first try";
  // A camera whose Init failed gets no End or Deinit; the test picture starts straight after it.
  EXPECT_EQ(calls, (std::vector<std::string>{"Configure /dev/video2 40 0", "camera Init", "picture Init",
                                             "picture Begin"}));
  EXPECT_STREQ(standing(), kNoCameraText);
  EXPECT_FALSE(presence_.onCamera());
  EXPECT_FALSE(presence_.RetryDelay()) << "a missing camera is waited for by its plug event";

  // The module's thread only posts; the user-interface thread acts.
  plugHandler(&presence_, 1);
  EXPECT_EQ(posted_, (std::vector<bool>{true}));

  calls.clear();
  presence_.OnPlug(false);
  EXPECT_TRUE(calls.empty()) << "a node that went changes nothing on the test picture";

  // The user chose a hue meanwhile, and a faster rate; the camera gets both.
  program_.settings.Hue.current = 2;
  program_.settings.MaxFps.current = 7;
  cameraInit = 1;
  presence_.OnPlug(true);
  // The test picture is shut down before the camera is tried. Hue index 2 arrives as value 3 of
  // property 7, after Init and before Begin, and no other setting is sent. MaxFps index 7 accounts
  // for the 66 in both Configure calls, where start-up had 40.
  EXPECT_EQ(calls, (std::vector<std::string>{"picture End", "picture Deinit", "Configure /dev/video2 66 0",
                                             "camera Init", "camera SetProperty 7 3", "Configure /dev/video2 66 0",
                                             "camera Begin"}));
  EXPECT_EQ(standing(), nullptr);
  EXPECT_TRUE(presence_.onCamera());
}

TEST_F(CameraPresenceTest, CameraThatGoesGivesTheTestPictureAndComesBackWithItsSettings) {
  Connect();
  program_.settings.Brightness.current = 8;
  program_.settings.PixelOrder.current = 1;
  ASSERT_TRUE(presence_.Start());
  EXPECT_TRUE(presence_.onCamera());
  EXPECT_EQ(standing(), nullptr);

  calls.clear();
  // Begin left the status at streaming, so neither event may touch the running camera.
  presence_.OnPlug(true);
  presence_.OnPlug(false);
  EXPECT_TRUE(calls.empty()) << "another camera came or went: this one streams on";

  // A plug event does not say which camera it concerns. The same OnPlug(false) that changed
  // nothing above now switches the source, because the status says lost.
  moduleStatus = VIZORA_CAMERA_LOST;
  presence_.OnPlug(false);
  // Even a lost camera gets its End and Deinit before the test picture starts.
  EXPECT_EQ(calls, (std::vector<std::string>{"camera End", "camera Deinit", "picture Init", "picture Begin"}));
  EXPECT_STREQ(standing(), kNoCameraText);

  calls.clear();
  presence_.OnPlug(true);
  // The settings survive the loss: Brightness index 8 is sent again as value 9 of property 5, and
  // PixelOrder 1 is the last argument of Configure.
  EXPECT_EQ(calls, (std::vector<std::string>{"picture End", "picture Deinit", "Configure /dev/video2 40 1",
                                             "camera Init", "camera SetProperty 5 9", "Configure /dev/video2 40 1",
                                             "camera Begin"}));
  EXPECT_EQ(standing(), nullptr);
}

TEST_F(CameraPresenceTest, BusyCameraIsSaidAndAskedAgainWhileIdle) {
  Connect();
  // Init still succeeds; the failing Begin is what makes the status busy.
  cameraBegin = 0;
  ASSERT_TRUE(presence_.Start());
  EXPECT_FALSE(presence_.onCamera());
  EXPECT_STREQ(standing(), kCameraBusyText);
  // Has to hold before the optional is dereferenced in the next line, where only an upper bound is
  // checked.
  ASSERT_TRUE(presence_.RetryDelay().has_value());
  EXPECT_LE(*presence_.RetryDelay(), kBusyRetryMs);

  program_.state = CaptureState::kCapturing;
  calls.clear();
  presence_.Retry();
  EXPECT_TRUE(calls.empty()) << "not while something is captured";

  // Back in idle, a retry that fails keeps the busy text; the one after Begin works again clears
  // it and ends the retrying.
  program_.state = CaptureState::kIdle;
  presence_.Retry();
  EXPECT_STREQ(standing(), kCameraBusyText) << "still held by the other program";
  cameraBegin = 1;
  presence_.Retry();
  EXPECT_TRUE(presence_.onCamera());
  EXPECT_EQ(standing(), nullptr);
  EXPECT_FALSE(presence_.RetryDelay());
}

TEST_F(CameraPresenceTest, EventsWaitWhileTheCameraIsClosedInTheBackground) {
  Connect();
  ASSERT_TRUE(presence_.Start());
  // Closed through the camera controller, without telling presence_, so OnPlug has to notice by
  // itself that nothing is open.
  program_.camera.CloseCamera();  // the window went to the background
  calls.clear();
  // Set by hand, as the fake's Deinit would leave it at streaming.
  moduleStatus = VIZORA_CAMERA_CLOSED;
  presence_.OnPlug(false);
  EXPECT_TRUE(calls.empty());

  cameraInit = 0;  // gone meanwhile
  // Reopen tries the camera again and, as Init now fails, ends on the test picture just as a start
  // without a camera does.
  presence_.Reopen();
  EXPECT_FALSE(presence_.onCamera());
  EXPECT_STREQ(standing(), kNoCameraText);
  EXPECT_EQ(calls.back(), "picture Begin");
}

TEST_F(CameraPresenceTest, MakersLibraryOpensOnceAndEndsTheProgramWhenItCannot) {
  Connect(false);
  // The same failure that leads to the test picture elsewhere makes Start return false here.
  cameraInit = 0;
  EXPECT_FALSE(presence_.Start());
  // The single entry shows that there was neither a Configure before Init nor a fallback after it;
  // no standing text is set either.
  EXPECT_EQ(calls, (std::vector<std::string>{"camera Init"})) << "no test picture, no module calls";
  EXPECT_EQ(plugHandler, nullptr);
  EXPECT_EQ(standing(), nullptr);
}

}  // namespace
}  // namespace vizora
