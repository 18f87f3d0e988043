// The writer on the capture thread takes no memory per frame: once the index blocks
// of a movie of some length exist, another movie as long allocates nothing at all.
// Every allocation of this program is counted.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "media/avi_writer.h"
#include "tests/media/movie_test_support.h"

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

void* Allocate(size_t size) {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size == 0 ? 1 : size);
}
}  // namespace

// The replacements pair malloc with free, as the language allows; the compiler's
// check for mismatched pairs does not know that.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace vizora {
namespace {

TEST(MovieMemory, NothingIsAllocatedPerFrame) {
  testing::ScratchFolder folder;
  testing::FedSoundInput input;
  SoundCapture sound(input);
  AviWriter writer(sound);
  writer.SetFrameInterval(40);
  const std::vector<uint8_t> pictures[2] = {testing::NumberedPicture(1, 3001), testing::NumberedPicture(2, 2000)};
  const std::vector<uint8_t> samples(640, 7);
  const std::string paths[2] = {folder.File("first.avi"), folder.File("other.avi")};

  // 1200 frames 100 ms apart: 3000 slots with their sound, some 6000 index entries.
  auto record = [&](const std::string& path) {
    ASSERT_TRUE(writer.Open(path, 640, 480, true));
    for (uint32_t i = 0; i < 1200; ++i) {
      const uint32_t tick = 1000 + 100 * i;
      for (int b = 0; b < 3; ++b) input.Feed(samples);
      const std::vector<uint8_t>& previous = pictures[(i + 1) % 2];
      const std::vector<uint8_t>& picture = pictures[i % 2];
      ASSERT_TRUE(writer.AddFrame({previous.data(), static_cast<uint32_t>(previous.size()), tick}, true));
      ASSERT_TRUE(writer.AddFrame({picture.data(), static_cast<uint32_t>(picture.size()), tick}, false));
    }
    writer.Close();
  };

  allocations = 0;
  counting = true;
  record(paths[0]);
  counting = false;
  // Only index blocks of 1024 entries (and the list that holds them) on the first.
  EXPECT_LE(allocations.load(), 2 * 6);
  EXPECT_GT(allocations.load(), 0);

  allocations = 0;
  counting = true;
  record(paths[1]);  // same length of file name: even the name needs no new memory
  counting = false;
  EXPECT_EQ(allocations.load(), 0) << "a second movie as long reuses everything";
  EXPECT_EQ(testing::ReadFile(paths[0]).size(), testing::ReadFile(paths[1]).size()) << "two movies alike";
}

}  // namespace
}  // namespace vizora
