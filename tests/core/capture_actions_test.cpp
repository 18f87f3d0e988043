/*
 * Tests taking a photo and the choices offered afterwards, without a real capture thread. The
 * fixture starts a camera that delivers no frames, and CaptureSide plays the other half of the
 * handshake on its own thread: it waits for the snapshot mark, writes a file or fails, and signals
 * the event the requester sleeps on. The photo's path travels through program.mediaFile, which the
 * later view and delete choices act on.
 */
#include "core/capture_actions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/program.h"
#include "media/builtin_encoder.h"
#include "platform/key_map.h"

namespace vizora {
namespace {

// A camera that accepts everything and delivers nothing: the capture thread's side
// of the snapshot handshake is played by the test.
int32_t Accept() { return 1; }
// These stubs return 1, which the fixture checks as success, and leave their output arguments
// untouched.
int32_t AcceptSensor(int32_t*) { return 1; }
int32_t AcceptBegin(BeginParams*) { return 1; }
int32_t AcceptProperty(int32_t, int32_t) { return 1; }
int32_t AcceptQuery(int32_t, int32_t*) { return 1; }
int32_t AcceptRead(int32_t, uint16_t*) { return 1; }
const CaptureBackend kSilentCamera{AcceptSensor, AcceptBegin, Accept,         Accept, AcceptProperty,
                                   AcceptQuery,    AcceptRead,  AcceptProperty, nullptr};

// Outlives the single test, so SetUp empties it.
std::vector<std::string> opened;
bool RecordOpen(const std::string& path) {
  opened.push_back(path);
  return true;
}

// Answers snapshot requests the way the frame consumer does: writes the photo file
// and clears the mark, or (failing) leaves the mark set; wakes the requester either way.
class CaptureSide {
 public:
  CaptureSide(Program& program, std::string photo, bool succeed)
      : photo_(std::move(photo)), succeed_(succeed) {
    // The thread starts in the constructor body, after the members it uses have been initialised.
    thread_ = std::thread([this, &program] {
      CameraController& camera = program.camera;
      while (!done_) {
        if (camera.snapshotArmed) {
          if (succeed_) {
            program.mediaFile.set(photo_);
            // The temporary stream is closed at the end of this statement, so the file is complete
            // before the mark is cleared. Clearing the mark first could let the requester see
            // success without a photo.
            std::ofstream(photo_) << "photo";
            camera.snapshotArmed = false;
          }
          // Counted before the event is set, so a woken requester already finds its answer in the
          // count.
          ++answers;
          camera.snapshotEvent.Set();
          while (camera.snapshotEvent.IsSet() && !done_) std::this_thread::yield();
        }
        std::this_thread::yield();
      }
    });
  }
  // Both of the thread's loops check done_, so the join ends even if nobody consumed the last
  // event. The thread refers to the Program, which must therefore outlive this object.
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
  // The key lists have to be in place before ApplyOrientation fills activeKeys from them, and the
  // camera must be open and running before a snapshot can be asked for.
  void SetUp() override {
    SetDefaultKeyLists(program_.renderer, platform::DefaultKeyList(platform::KeyListKind::kPortrait),
                       platform::DefaultKeyList(platform::KeyListKind::kLandscape));
    ApplyOrientation(program_);
    BuildMenus(program_.menus, program_.settings, DeviceProfile{}, false);
    program_.menus.current = &program_.menus[kMenuMain];
    program_.menus.shown = false;
    CreateBuiltinEncoder(encoder_);
    program_.jpeg.settings.builtin = &encoder_;
    program_.camera.SetUp({&kSilentCamera, nullptr, false, {0, 0}, Rect{}, nullptr});
    ASSERT_EQ(program_.camera.OpenCamera(), 1);
    program_.camera.RefreshGeometry();
    ASSERT_EQ(program_.camera.StartCapture(), 1);
    program_.services.openWithShell = RecordOpen;
    opened.clear();
  }
  void TearDown() override { program_.camera.CloseCamera(); }
  int32_t Action() const { return program_.renderer.activeKeys.start; }

  // Declared before program_ and so destroyed after it, because the JPEG settings hold a pointer
  // to this encoder.
  BuiltinJpegEncoder encoder_;
  Program program_;
  const std::string folder_ = ::testing::TempDir() + "capture-actions";
  const std::string photo_ = folder_ + "/photo.jpg";
};

TEST_F(CaptureActionsTest, SnapshotIsWrittenOnlyWhenTheCaptureSideAnswersAndClearsItsMark) {
  EXPECT_FALSE(TakeSnapshot(program_, 50)) << "nobody answers: the wait times out";
  EXPECT_FALSE(program_.camera.snapshotRequested) << "a late camera start must not take the stale request";
  {
    CaptureSide failing(program_, photo_, false);
    EXPECT_FALSE(TakeSnapshot(program_, 2000)) << "answered with the mark still set: the write failed";
  }
  // The failed answer left the mark set. Were it kept, the next CaptureSide could answer it before
  // TakeSnapshot asks, and the count could reach 2 instead of 1.
  program_.camera.snapshotArmed = false;
  std::filesystem::create_directories(folder_);
  CaptureSide writing(program_, photo_, true);
  EXPECT_TRUE(TakeSnapshot(program_, 2000));
  EXPECT_EQ(writing.answers, 1);
}

TEST_F(CaptureActionsTest, PhotoChoicesKeepViewOrDeleteTheFile) {
  std::filesystem::create_directories(folder_);
  CaptureSide writing(program_, photo_, true);
  MenuTree& menus = program_.menus;
  MenuNode* before = menus.current;

  ASSERT_TRUE(CaptureAction(program_, Action()));
  ASSERT_EQ(program_.state, CaptureState::kChoosing);
  EXPECT_EQ(menus.current, &menus[kMenuChoosePhoto]);
  EXPECT_TRUE(menus.shown);
  // The choices remember the menu that was current, which is where closing them returns to.
  EXPECT_EQ(menus[kMenuChoosePhoto].parent, before);
  EXPECT_EQ(menus[kMenuChoosePhoto].selected, 0);

  // Must change nothing: one open is recorded after both calls, and the state is still kChoosing.
  ChooseAction(program_, 2, false);  // a blank entry
  ChooseAction(program_, 1, false);  // "View in Album"
  EXPECT_EQ(opened, std::vector<std::string>{photo_});
  EXPECT_EQ(program_.state, CaptureState::kChoosing) << "viewing stays in the choices";

  ChooseAction(program_, 3, false);  // "Don't save photo"
  EXPECT_FALSE(std::filesystem::exists(photo_));
  EXPECT_EQ(program_.state, CaptureState::kIdle);
  EXPECT_FALSE(menus.shown);
  EXPECT_EQ(menus.current, before);

  // The first photo was deleted, so a second one is taken to show that saving keeps the file and
  // returns to the live picture.
  ASSERT_TRUE(CaptureAction(program_, Action()));
  ChooseAction(program_, 0, false);  // "Save Photo"
  EXPECT_TRUE(std::filesystem::exists(photo_));
  EXPECT_EQ(program_.state, CaptureState::kIdle);
  EXPECT_EQ(program_.renderer.displayMode, kDisplayLive);
}

// Neither a key other than Action nor Action during the choices may request a photo, although a
// side ready to answer is running.
TEST_F(CaptureActionsTest, OtherKeysAndStatesLeaveThePhotoAlone) {
  CaptureSide writing(program_, photo_, true);
  EXPECT_TRUE(CaptureAction(program_, program_.renderer.activeKeys.up));
  program_.state = CaptureState::kChoosing;
  EXPECT_TRUE(CaptureAction(program_, Action()));
  EXPECT_EQ(writing.answers, 0);
  EXPECT_EQ(program_.state, CaptureState::kChoosing);
}

}  // namespace
}  // namespace vizora
