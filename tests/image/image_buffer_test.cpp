/*
 * Checks ImageBuffer's memory and bitmap header across resizes, and the size arithmetic of
 * FrameByteSize. The buffer tests drive one object through Resize and Release and read back
 * pointer, dimensions and byte count, so they cover reuse, freeing and renewed allocation as well
 * as the first one.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "image/frame.h"
#include "image/image_buffer.h"

namespace vizora {
namespace {

bool Aligned32(const void* pointer) { return reinterpret_cast<uintptr_t>(pointer) % 32 == 0; }

TEST(ImageBuffer, HeaderDescribesTheBufferAndKeepsItsFixedFields) {
  ImageBuffer image;
  image.Resize(33, 7);
  const BitmapInfoHeader& header = image.header();
  EXPECT_EQ(header.biSize, 40u);
  EXPECT_EQ(header.biPlanes, 1);
  EXPECT_EQ(header.biBitCount, 24);
  EXPECT_EQ(header.biXPelsPerMeter, 3780);
  EXPECT_EQ(header.biYPelsPerMeter, 3780);
  EXPECT_EQ(header.biWidth, 33);
  EXPECT_EQ(header.biHeight, 7);
  // 462 bytes: two per pixel and no padding, although a row of 66 bytes isn't a multiple of four.
  EXPECT_EQ(header.biSizeImage, 33u * 7u * 2u);
  EXPECT_EQ(header.biCompression, 0u);
}

TEST(ImageBuffer, PixelsAreAlignedForEverySize) {
  ImageBuffer image;
  for (int width : {1, 2, 3, 17, 240, 481}) {
    image.Resize(width, 3);
    ASSERT_NE(image.pixels(), nullptr);
    EXPECT_TRUE(Aligned32(image.pixels())) << width;
    image.pixels()[width * 3 - 1] = 0xFFFF;  // the last pixel is ours (ASan checks)
  }
}

TEST(ImageBuffer, SameByteSizeKeepsTheMemoryEvenWhenTurned) {
  ImageBuffer image;
  image.Resize(480, 640);
  uint16_t* before = image.pixels();
  before[0] = 0x1234;
  // Both shapes need 480 * 640 * 2 = 614400 bytes, so the pointer and the old contents must
  // survive while the dimensions change.
  image.Resize(640, 480);
  EXPECT_EQ(image.pixels(), before);
  EXPECT_EQ(image.pixels()[0], 0x1234);
  EXPECT_EQ(image.width(), 640);
  EXPECT_EQ(image.height(), 480);
}

TEST(ImageBuffer, ZeroSizeFreesAndALaterSizeAllocatesAgain) {
  ImageBuffer image;
  image.Resize(16, 16);
  // One zero dimension is enough to drop the memory; the height of 16 doesn't keep it.
  image.Resize(0, 16);
  EXPECT_EQ(image.pixels(), nullptr);
  EXPECT_EQ(image.byteSize(), 0u);
  image.Resize(8, 8);
  ASSERT_NE(image.pixels(), nullptr);
  EXPECT_EQ(image.byteSize(), 128u);
  image.Release();
  EXPECT_EQ(image.pixels(), nullptr);
  EXPECT_EQ(image.width(), 0);
  EXPECT_EQ(image.byteSize(), 0u);
}

TEST(FrameByteSize, ThreeBytesForRgb24AndTwoForEveryOtherFormat) {
  EXPECT_EQ(FrameByteSize(4, 1, kUyvy422), 8u);
  EXPECT_EQ(FrameByteSize(4, 1, kRgb24), 12u);
  EXPECT_EQ(FrameByteSize(640, 480, kRgb565), 614400u);
  EXPECT_EQ(FrameByteSize(3, 5, kRgb555), 30u);
  EXPECT_EQ(FrameByteSize(65536, 65536, kRgb24), 3ull << 32) << "no 32-bit overflow";
}

}  // namespace
}  // namespace vizora
