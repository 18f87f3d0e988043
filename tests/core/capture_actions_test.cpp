#include "core/capture_actions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/device_profile.h"
#include "app/storage.h"
#include "capture/camera_controller.h"
#include "core/capture_state.h"
#include "core/settings_table.h"
#include "image/preview_renderer.h"
#include "media/builtin_encoder.h"
#include "media/jpeg_front_end.h"
#include "osd/menu_tree.h"
#include "platform/key_map.h"

namespace vizora {
namespace {

// A camera that accepts everything and delivers nothing: the capture thread's side
// of the snapshot handshake is played by the test.
int32_t Accept() { return 1; }
int32_t AcceptSensor(int32_t*) { return 1; }
int32_t AcceptBegin(BeginParams*) { return 1; }
int32_t AcceptProperty(int32_t, int32_t) { return 1; }
int32_t AcceptQuery(int32_t, int32_t*) { return 1; }
int32_t AcceptRead(int32_t, uint16_t*) { return 1; }
const CaptureBackend kSilentCamera{AcceptSensor, AcceptBegin, Accept,         Accept, AcceptProperty,
                                   AcceptQuery,    AcceptRead,  AcceptProperty, nullptr};

std::vector<std::string> opened;
bool RecordOpen(const std::string& path) {
  opened.push_back(path);
  return true;
}

// Answers snapshot requests the way the frame consumer does: writes the photo file
// and clears the mark, or (failing) leaves the mark set; wakes the requester either way.
class CaptureSide {
 public:
  CaptureSide(std::string photo, bool succeed) : photo_(std::move(photo)), succeed_(succeed) {
    thread_ = std::thread([this] {
      CameraController& camera = Controller();
      while (!done_) {
        if (camera.snapshotArmed) {
          if (succeed_) {
            SetMediaFilePath(photo_);
            std::ofstream(photo_) << "photo";
            camera.snapshotArmed = false;
          }
          ++answers;
          camera.snapshotEvent.Set();
          while (camera.snapshotEvent.IsSet() && !done_) std::this_thread::yield();
        }
        std::this_thread::yield();
      }
    });
  }
  ~CaptureSide() {
    done_ = true;
    thread_.join();
  }
  std::atomic<int> answers{0};

 private:
  std::string photo_;
  bool succeed_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

class CaptureActionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings().ResetAll();
    SetDefaultKeyLists(platform::DefaultKeyList(platform::KeyListKind::kPortrait),
                       platform::DefaultKeyList(platform::KeyListKind::kLandscape));
    ApplyOrientation();
    BuildMenus(Menus(), DeviceProfile{}, false);
    Menus().current = &Menus()[kMenuMain];
    Menus().shown = false;
    CreateBuiltinEncoder(encoder_);
    Jpeg().builtin = &encoder_;
    Controller().SetUp({&kSilentCamera, nullptr, false, {0, 0}, Rect{}, nullptr});
    ASSERT_EQ(Controller().OpenCamera(), 1);
    Controller().RefreshGeometry();
    ASSERT_EQ(Controller().StartCapture(), 1);
    SetCaptureServices({nullptr, RecordOpen, nullptr});
    CurrentCaptureState() = CaptureState::kIdle;
    opened.clear();
  }
  void TearDown() override {
    Controller().CloseCamera();
    Jpeg().builtin = nullptr;
    SetCaptureServices({});
    CurrentCaptureState() = CaptureState::kIdle;
    Settings().ResetAll();
  }
  int32_t Action() const { return ActiveKeyList().start; }

  BuiltinJpegEncoder encoder_;
  const std::string folder_ = ::testing::TempDir() + "capture-actions";
  const std::string photo_ = folder_ + "/photo.jpg";
};

TEST_F(CaptureActionsTest, SnapshotIsWrittenOnlyWhenTheCaptureSideAnswersAndClearsItsMark) {
  EXPECT_FALSE(TakeSnapshot(50)) << "nobody answers: the wait times out";
  EXPECT_FALSE(Controller().snapshotRequested) << "a late camera start must not take the stale request";
  {
    CaptureSide failing(photo_, false);
    EXPECT_FALSE(TakeSnapshot(2000)) << "answered with the mark still set: the write failed";
  }
  Controller().snapshotArmed = false;
  std::filesystem::create_directories(folder_);
  CaptureSide writing(photo_, true);
  EXPECT_TRUE(TakeSnapshot(2000));
  EXPECT_EQ(writing.answers, 1);
}

TEST_F(CaptureActionsTest, PhotoChoicesKeepViewOrDeleteTheFile) {
  std::filesystem::create_directories(folder_);
  CaptureSide writing(photo_, true);
  MenuTree& menus = Menus();
  MenuNode* before = menus.current;

  ASSERT_TRUE(CaptureAction(Action()));
  ASSERT_EQ(CurrentCaptureState(), CaptureState::kChoosing);
  EXPECT_EQ(menus.current, &menus[kMenuChoosePhoto]);
  EXPECT_TRUE(menus.shown);
  EXPECT_EQ(menus[kMenuChoosePhoto].parent, before);
  EXPECT_EQ(menus[kMenuChoosePhoto].selected, 0);

  ChooseAction(2, false);  // a blank entry
  ChooseAction(1, false);  // "View in Album"
  EXPECT_EQ(opened, std::vector<std::string>{photo_});
  EXPECT_EQ(CurrentCaptureState(), CaptureState::kChoosing) << "viewing stays in the choices";

  ChooseAction(3, false);  // "Don't save photo"
  EXPECT_FALSE(std::filesystem::exists(photo_));
  EXPECT_EQ(CurrentCaptureState(), CaptureState::kIdle);
  EXPECT_FALSE(menus.shown);
  EXPECT_EQ(menus.current, before);

  ASSERT_TRUE(CaptureAction(Action()));
  ChooseAction(0, false);  // "Save Photo"
  EXPECT_TRUE(std::filesystem::exists(photo_));
  EXPECT_EQ(CurrentCaptureState(), CaptureState::kIdle);
  EXPECT_EQ(Renderer().displayMode, kDisplayLive);
}

TEST_F(CaptureActionsTest, OtherKeysAndStatesLeaveThePhotoAlone) {
  CaptureSide writing(photo_, true);
  EXPECT_TRUE(CaptureAction(ActiveKeyList().up));
  CurrentCaptureState() = CaptureState::kChoosing;
  EXPECT_TRUE(CaptureAction(Action()));
  EXPECT_EQ(writing.answers, 0);
  EXPECT_EQ(CurrentCaptureState(), CaptureState::kChoosing);
}

}  // namespace
}  // namespace vizora
