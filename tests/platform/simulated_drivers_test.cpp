// The device layer and the simulated camera drivers: names, what the cameras see, and
// the protocol checks that make the drivers refuse what a real one would.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/dsc_protocol.h"
#include "platform/lcm_protocol.h"
#include "platform/simulated_camera_drivers.h"
#include "platform/simulated_scene.h"
#include "platform/stream_device.h"

namespace vizora::platform {
namespace {

// Follows a driver from registration to the close of its device. Removing the name stops new
// openings, but a device already opened keeps taking requests until it is closed itself, and only
// then does the driver's count of openings have to be 0.
TEST(StreamDevices, OpenByNameAndOutliveTheirRegistration) {
  EXPECT_EQ(OpenStreamDevice("NONE1:", {}), nullptr);
  auto driver = SimulatedDscDriver::Make();
  RegisterStreamDriver("TEST1:", driver);
  const std::shared_ptr<StreamDevice> device = OpenStreamDevice("TEST1:", {.read = true, .write = true});
  ASSERT_NE(device, nullptr);
  UnregisterStreamDriver("TEST1:");
  EXPECT_EQ(OpenStreamDevice("TEST1:", {.read = true, .write = true}), nullptr);
  EXPECT_TRUE(device->Control(dsc::kStopStream, nullptr, 0, nullptr, 0)) << "an opening outlives the name";
  device->Close();
  EXPECT_FALSE(device->Control(dsc::kStopStream, nullptr, 0, nullptr, 0)) << "closed";
  EXPECT_EQ(driver->openings(), 0);
  EXPECT_FALSE(SendKernelControl(lcm::kPrepareDisplayForCamera)) << "no driver takes it";
}

// A 2 x 2 picture of four colours stretched over an 8 x 4 sensor.
class ScenePicture : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs that run at the same time from writing each other's
    // picture.
    path_ = ::testing::TempDir() + "scene-" + std::to_string(::getpid()) + ".ppm";
    FILE* file = std::fopen(path_.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    // Three bytes per pixel, row by row: red and green above, blue and white below.
    const uint8_t pixels[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    // The comment line is part of the test: the reader has to skip it to find the picture's size.
    std::fprintf(file, "P6\n# four colours\n2 2\n255\n");
    std::fwrite(pixels, 1, sizeof pixels, file);
    std::fclose(file);
  }
  void TearDown() override { std::remove(path_.c_str()); }
  std::string path_;
};

TEST_F(ScenePicture, FillsTheWindowOfTheSensorInPacked422) {
  SimulatedScene scene(path_);
  // The right half of the sensor, one row from the top and one from the bottom.
  std::vector<uint8_t> frame(4 * 2 * 2);
  // The window names the sensor size 8 x 4, then left 4, top 1, width 4 and height 2. Each picture
  // pixel covers 4 x 2 sensor pixels, so sensor row 1 still shows green and row 2 already shows
  // white. At two bytes per pixel the frame takes 16 bytes.
  scene.Render({8, 4, 4, 1, 4, 2}, 0, frame.data());
  // Green (0, 255, 0) above white, full-range BT.601: Cb, Y, Cr, Y per pair.
  const std::vector<uint8_t> expected = {43, 149, 21, 149, 43, 149, 21, 149, 128, 255, 128, 255, 128, 255, 128, 255};
  EXPECT_EQ(frame, expected);
}

TEST_F(ScenePicture, AMarkerMovesFromFrameToFrame) {
  SimulatedScene scene(path_);
  const SceneWindow window{320, 240, 0, 0, 320, 240};
  std::vector<uint8_t> first(320 * 240 * 2), second(first.size()), again(first.size());
  scene.Render(window, 0, first.data());
  scene.Render(window, 1, second.data());
  // The marker's position repeats after kSceneMarkerSteps frames, so this frame must equal frame 0
  // byte for byte.
  scene.Render(window, kSceneMarkerSteps, again.data());
  EXPECT_NE(first, second);
  EXPECT_EQ(first, again) << "the marker comes round";
  // Only the marker's corner differs.
  for (size_t row = 240 / kSceneMarkerDivisor; row < 240; ++row) {
    // A row is 320 pixels of two bytes, hence 640. The loop starts below the top band of 240 /
    // kSceneMarkerDivisor rows, the only rows in which the marker may change anything.
    ASSERT_EQ(std::memcmp(&first[row * 640], &second[row * 640], 640), 0) << "row " << row;
  }
}

TEST(Scene, WithoutAReadablePictureShowsItsOwn) {
  // A picture that can't be opened is no error: the scene falls back to the generated one. Both
  // scenes render the same frame number, because the marker would differ otherwise.
  SimulatedScene missing("/nonexistent/picture.ppm");
  SimulatedScene generated;
  std::vector<uint8_t> a(64 * 48 * 2), b(a.size());
  missing.Render({64, 48, 0, 0, 64, 48}, 3, a.data());
  generated.Render({64, 48, 0, 0, 64, 48}, 3, b.data());
  EXPECT_EQ(a, b);
  EXPECT_NE(a, std::vector<uint8_t>(a.size(), a[0])) << "a scene, not a plain colour";
}

// One request to a driver, with the blocks given as bytes.
struct Sent {
  uint32_t code;
  std::vector<uint8_t> input;
  size_t output = 0;
};

// SetWordAt counts in words, not bytes, so i goes up by one per value while the buffer holds four
// bytes for each. Three words, as in the 12-byte property case, make a block of 12 bytes.
std::vector<uint8_t> Words(std::initializer_list<int32_t> words) {
  std::vector<uint8_t> bytes(words.size() * 4);
  size_t i = 0;
  for (int32_t word : words) SetWordAt(bytes.data(), i++, word);
  return bytes;
}

// Fills the block with zeros behind the leading bytes. The length must be at least the number of
// leading bytes, since resize would cut them off otherwise.
std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> leading, size_t length) {
  std::vector<uint8_t> bytes(leading);
  bytes.resize(length, 0);
  return bytes;
}

// Takes the request by value because a driver may write into the input block, as kReadFrame does,
// and the tables' own bytes must stay as they are. The output buffer is never smaller than a
// pointer, but the driver is told the size the case asked for.
bool Send(StreamDevice& device, Sent sent) {
  std::vector<uint8_t> output(std::max<size_t>(sent.output, sizeof(void*)));
  return device.Control(sent.code, sent.input.empty() ? nullptr : sent.input.data(), sent.input.size(),
                        sent.output != 0 ? output.data() : nullptr, sent.output);
}

// The requests in before bring a fresh driver into the state in which refused breaks a rule. They
// must succeed, or the test stops there. A null expected leaves the violation's text unchecked.
struct ProtocolCase {
  const char* name;
  std::vector<Sent> before;  // accepted
  Sent refused;
  const char* expected = nullptr;  // part of the violation's text
};

// Requests a DSC1: camera refuses as breaking its protocol, each after requests it takes.
TEST(SimulatedDscDriver, RefusesWhatBreaksTheProtocol) {
  // A window request the driver accepts. The refused windows are variations of it: byte 2 becomes
  // 6 for the unknown size code, and byte 3 becomes 3 where 2 is required.
  const Sent window = {dsc::kSetProperty, Bytes({1, 1, 2, 2, 240, 64}, 24)};
  const Sent start = {dsc::kStartStream, {}};
  const std::vector<ProtocolCase> cases = {
      {"an unknown code", {}, {4, {}}},
      {"start before a window", {}, start},
      {"a frame read while stopped", {window}, {dsc::kReadFrame, std::vector<uint8_t>(320 * 240 * 2)}},
      {"a frame read no window fills", {window, start}, {dsc::kReadFrame, std::vector<uint8_t>(320 * 200 * 2)}},
      {"a window with byte 3 not 2", {}, {dsc::kSetProperty, Bytes({1, 1, 2, 3, 240, 64}, 24)}},
      {"a window with an unknown size code", {}, {dsc::kSetProperty, Bytes({1, 1, 6, 2, 240, 64}, 24)}},
      {"a window while streaming", {window, start}, window},
      {"a second window that differs", {window, start}, {dsc::kSetProperty, Bytes({2, 1, 2, 2, 120, 64}, 24)}},
      {"a second window while stopped", {window}, {dsc::kSetProperty, Bytes({2, 1, 2, 2, 240, 64}, 24)}},
      {"a short command with fresh bytes", {window}, {dsc::kSetProperty, Bytes({13, 4, 0, 0, 0, 0}, 8)}},
      {"an unknown short command", {}, {dsc::kSetProperty, Bytes({13, 5}, 8)}},
      {"a property value out of its range", {}, {dsc::kSetProperty, Words({1, 3})}},
      {"a property of 12 bytes", {}, {dsc::kSetProperty, Words({5, 1, 0})}},
      {"a get property of 4 bytes", {}, {dsc::kGetProperty, Words({5})}},
      {"a get property of an unknown id", {}, {dsc::kGetProperty, Words({3, 0})}},
      {"a stop with a block", {}, {dsc::kStopStream, Words({0})}},
  };
  for (const ProtocolCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new driver for each case, so neither stream state nor violations carry over. The interval
    // of 1 ms keeps the frame waits short.
    auto driver = SimulatedDscDriver::Make({.frameIntervalMs = 1});
    const std::shared_ptr<StreamDevice> device = driver->Open({.read = true, .write = true, .shared = true});
    ASSERT_NE(device, nullptr);
    for (const Sent& sent : c.before) ASSERT_TRUE(Send(*device, sent));
    EXPECT_FALSE(Send(*device, c.refused));
    // Exactly one violation shows that the refused request was recorded and that the accepted ones
    // before it left none.
    EXPECT_EQ(driver->Violations().size(), 1u);
    device->Close();
  }
  auto driver = SimulatedDscDriver::Make();
  EXPECT_EQ(driver->Open({.read = true}), nullptr) << "without write access";
  EXPECT_EQ(driver->Violations().size(), 1u);
}

TEST(SimulatedDscDriver, ReadsTheMiddleOfTheSensor) {
  auto driver = SimulatedDscDriver::Make({.frameIntervalMs = 1});
  const std::shared_ptr<StreamDevice> device = driver->Open({.read = true, .write = true, .shared = true});
  ASSERT_NE(device, nullptr);
  ASSERT_TRUE(Send(*device, {dsc::kSetProperty, Bytes({1, 1, 3, 2, 240, 64}, 24)}));  // 320 x 240 of 640
  ASSERT_TRUE(Send(*device, {dsc::kStartStream, {}}));
  std::vector<uint8_t> frame(320 * 240 * 2);
  // The frame comes back through the input block; this request has no output block.
  ASSERT_TRUE(device->Control(dsc::kReadFrame, frame.data(), frame.size(), nullptr, 0));
  std::vector<uint8_t> expected(frame.size());
  // The window is centred on the 640 x 480 sensor: (640 - 320) / 2 = 160 from the left and (480 -
  // 240) / 2 = 120 from the top. The first frame read after the start is scene frame 0.
  SimulatedScene().Render({640, 480, 160, 120, 320, 240}, 0, expected.data());
  EXPECT_EQ(frame, expected);
  EXPECT_EQ(driver->Violations(), std::vector<std::string>{});
}

// Requests an LCM1: camera refuses, each after requests it takes.
TEST(SimulatedLcmDriver, RefusesWhatBreaksTheProtocol) {
  std::vector<uint8_t> record(lcm::kBeginRecordBytes, 0);
  // Builds a begin request the driver accepts, then lets change spoil single fields. Each call
  // works on its own copy of the zeroed record, so changes don't add up from case to case. An
  // empty function, as in begin({}), gives the valid request.
  const auto begin = [&record](std::function<void(uint8_t*)> change) {
    std::vector<uint8_t> r = record;
    for (size_t w = 0; w < lcm::kWordsBeforeCallback; ++w) {
      static constexpr int32_t kWords[] = {2, 320, 240, 0, 0, 319, 239, 128, 0, 0, 240, 320, 0};
      SetWordAt(r.data(), w, kWords[w]);
    }
    // The callback slot is as wide as a pointer, so the words behind it start at a place that
    // depends on the platform. The slot itself stays zero.
    uint8_t* after = r.data() + lcm::kBeginCallbackOffset + sizeof(void*);
    for (size_t w = 0; w < lcm::kWordsAfterCallback; ++w) {
      // These words repeat exposure and window from the first part of the record (2, then 0, 0,
      // 319, 239), and the driver refuses a record in which the two disagree.
      static constexpr int32_t kWords[] = {2, 0, 0, 319, 239};
      SetWordAt(after, w, kWords[w]);
    }
    if (change) change(r.data());
    return Sent{lcm::kBegin, r};
  };
  const Sent init = {lcm::kInit, {}, 4};
  const Sent take = {lcm::kTakeFrame, {}, 320 * 240 * 2};
  const std::vector<ProtocolCase> cases = {
      {"a request before init", {}, {lcm::kEnd, {}}},
      {"init twice", {init}, init},
      {"init without its output", {}, {lcm::kInit, {}}},
      {"an unknown code", {init}, {lcm::ControlCode(0x80B), {}}},
      {"a short begin record", {init}, {lcm::kBegin, std::vector<uint8_t>(76)}},
      {"a begin with a changed constant", {init}, begin([](uint8_t* r) { SetWordAt(r, lcm::kConstant240, 241); })},
      {"a begin with a window past the sensor",
       {init},
       begin([](uint8_t* r) {
         // The edges are inclusive, so 319 is the last column of a 320 wide window and 320 lies
         // outside. The repeated field changes along with it; otherwise the request could be
         // refused for the disagreement and the sensor check would go untested. The expected text
         // confirms which check answered.
         SetWordAt(r, lcm::kWindowRight, 320);
         SetWordAt(r + lcm::kBeginCallbackOffset + sizeof(void*), 3, 320);
       }),
       "past the sensor"},
      {"a begin whose repeated fields differ", {init}, begin([](uint8_t* r) {
         // Changes only the repeated left edge, from 0 to 8, so the two parts of the record no
         // longer agree.
         SetWordAt(r + lcm::kBeginCallbackOffset + sizeof(void*), 1, 8);
       })},
      {"a begin with exposure 3",
       {init},
       begin([](uint8_t* r) {
         // Both copies of the exposure change, for the same reason as with the window's edge.
         SetWordAt(r, lcm::kExposure, 3);
         SetWordAt(r + lcm::kBeginCallbackOffset + sizeof(void*), 0, 3);
       }),
       "exposure 3"},
      {"a second begin without end", {init, begin({})}, begin({})},
      {"a take before begin", {init}, take},
      {"a take of the wrong size", {init, begin({})}, {lcm::kTakeFrame, {}, 320 * 200 * 2}},
      {"a take while a frame is lent", {init, begin({}), take}, take},
      {"flash mode 1", {init}, {lcm::kFlashLight, Words({1})}},
      {"a register request of another direction", {init}, {lcm::kRegister, Words({2, 5})}},
      {"a register read without room for the value", {init}, {lcm::kRegister, Words({0, 5})}},
      {"a property value out of its range", {init}, {lcm::kSetProperty, Words({10, 3})}},
  };
  for (const ProtocolCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto driver = SimulatedLcmDriver::Make({.frameIntervalMs = 1});
    // Has to come before Open: the driver refuses to open until the display has been prepared, as
    // the end of this test shows.
    ASSERT_TRUE(driver->KernelControl(lcm::kPrepareDisplayForCamera));
    const std::shared_ptr<StreamDevice> device = driver->Open({.read = true});
    ASSERT_NE(device, nullptr);
    for (const Sent& sent : c.before) ASSERT_TRUE(Send(*device, sent));
    EXPECT_FALSE(Send(*device, c.refused));
    // An assertion that stops the test, since the first violation is read right after it.
    ASSERT_EQ(driver->Violations().size(), 1u);
    if (c.expected != nullptr) {
      EXPECT_NE(driver->Violations()[0].find(c.expected), std::string::npos) << driver->Violations()[0];
    }
    EXPECT_FALSE(driver->KernelControl(lcm::kReturnDisplayFromCamera)) << "not while the camera is open";
    device->Close();
    EXPECT_TRUE(driver->KernelControl(lcm::kReturnDisplayFromCamera));
  }
  auto driver = SimulatedLcmDriver::Make();
  EXPECT_EQ(driver->Open({.read = true}), nullptr) << "before the display was prepared";
  EXPECT_EQ(driver->Violations().size(), 1u);
}

// Faults a person can ask for when trying the program.
TEST(DriverFaults, ReadFromTheirText) {
  const DriverFaults none = ParseDriverFaults(nullptr);
  EXPECT_FALSE(none.failOpen);
  EXPECT_EQ(none.failFrames, 0);
  EXPECT_EQ(none.blockMs, 0u);
  const DriverFaults all = ParseDriverFaults("fail-open,fail-frames,block-frames=1500");
  EXPECT_TRUE(all.failOpen);
  // Without a number the count is -1, which differs both from a real count such as 3 and from 0
  // for no fault.
  EXPECT_EQ(all.failFrames, -1);
  EXPECT_EQ(all.blockMs, 1500u);
  // Entries are read independently: an unknown word or one without its value does not disturb the
  // others.
  const DriverFaults some = ParseDriverFaults("fail-frames=3,block-frames,bogus");
  EXPECT_FALSE(some.failOpen);
  EXPECT_EQ(some.failFrames, 3);
  EXPECT_EQ(some.blockMs, 0u) << "block-frames needs its time";
}

}  // namespace
}  // namespace vizora::platform
