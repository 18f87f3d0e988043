/*
 * Runs the physical memory mapping, and the plane reader on top of it, against an ordinary
 * temporary file. The fixture creates the file for each test and removes it afterwards; Put and
 * PutWord lay bytes at chosen addresses before the file is opened a second time by path. The last
 * test needs no file and covers a device that cannot be opened.
 */
#include "platform/physical_memory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "capture/lcd_plane_reader.h"

namespace vizora {
namespace {

// A sparse file standing in for /dev/mem: its offsets are physical addresses.
class MemoryFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkstemp writes the final name over the X characters, so this must be a writable array and is
    // copied to path_ only afterwards.
    char name[] = "/tmp/vizora-physical-XXXXXX";
    fd_ = mkstemp(name);
    ASSERT_GE(fd_, 0);
    path_ = name;
  }
  void TearDown() override {
    if (fd_ >= 0) close(fd_);
    unlink(path_.c_str());
  }
  void Put(uint32_t address, const void* bytes, size_t length) {
    // Writing past the end extends the file, and the gap reads as zeros without taking up disk
    // space.
    ASSERT_EQ(pwrite(fd_, bytes, length, static_cast<off_t>(address)), static_cast<ssize_t>(length));
  }
  void PutWord(uint32_t address, uint32_t value) { Put(address, &value, 4); }

  int fd_ = -1;
  std::string path_;
};

TEST_F(MemoryFile, WindowsOffPageBoundariesGiveTheBytesAskedFor) {
  std::vector<uint8_t> pattern(3 * 4096);
  // The i / 256 term changes the pattern from one 256-byte block to the next; i * 7 alone would
  // repeat, and a window mapped a block or page off would still match.
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<uint8_t>(i * 7 + i / 256);
  Put(0, pattern.data(), pattern.size());

  auto memory = platform::OpenPhysicalMemory(path_.c_str());
  ASSERT_NE(memory, nullptr);
  for (uint32_t start : {0u, 256u, 0x1100u, 0x1F00u}) {
    const uint8_t* window = memory->Map(start, 300);  // 0x1F00 + 300 crosses a page
    ASSERT_NE(window, nullptr) << start;
    EXPECT_EQ(std::memcmp(window, pattern.data() + start, 300), 0) << start;
    memory->Release(window);
  }
}

TEST_F(MemoryFile, ReaderFindsTheBasePlaneThroughTheMemoryDevice) {
  // Neither address lies on a 256-byte or page boundary, so the reader has to add the remainder to
  // the window it maps.
  const uint32_t descriptor = 0x3010, frame = 0x5044;
  const uint16_t pixels[8] = {0xF800, 0x07E0, 0x001F, 0xFFFF, 1, 2, 3, 4};
  // Sizes are stored less one: 3 and 1 here come back as a width of 4 and a height of 2.
  PutWord(lcd::kPhysicalBase + lcd::kLccr1, 4 - 1);
  PutWord(lcd::kPhysicalBase + lcd::kLccr2, 2 - 1);
  PutWord(lcd::kPhysicalBase + lcd::kLccr3, 4u << 24);
  PutWord(lcd::kPhysicalBase + lcd::kFdadr0, descriptor);
  PutWord(lcd::kPhysicalBase + lcd::kRegisterWindowBytes - 4, 0);  // the file covers the window
  PutWord(descriptor + lcd::kDescriptorSource, frame);
  PutWord(descriptor + lcd::kDescriptorCommand, sizeof pixels);
  Put(frame, pixels, sizeof pixels);

  LcdPlaneReader reader(platform::OpenPhysicalMemory(path_.c_str()));
  ASSERT_TRUE(reader.hasRegisterWindow());
  reader.RefreshPlanes();
  ASSERT_TRUE(reader.plane(kBasePlane).present);
  uint8_t out[16] = {};
  CaptureFrame captured{0, 0, 0, out};
  ASSERT_TRUE(PlaneToFrame(reader.plane(kBasePlane), kBasePlane, sizeof out, captured));
  EXPECT_EQ(captured.width, 4u);
  EXPECT_EQ(captured.height, 2u);
  EXPECT_EQ(captured.format, kRgb565);
  EXPECT_EQ(std::memcmp(out, pixels, sizeof pixels), 0);
}

TEST(PhysicalMemory, MissingDeviceLeavesTheReaderWithoutRegisters) {
  EXPECT_EQ(platform::OpenPhysicalMemory("/nonexistent/mem"), nullptr);
  LcdPlaneReader reader(platform::OpenPhysicalMemory("/nonexistent/mem"));
  EXPECT_FALSE(reader.hasRegisterWindow());
}

}  // namespace
}  // namespace vizora
