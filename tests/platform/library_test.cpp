#include <gtest/gtest.h>

#include "platform/library.h"
#include "platform/program_path.h"

namespace vizora::platform {
namespace {

TEST(LibraryFileFor, MapsTheProgramsLibraryNames) {
  EXPECT_EQ(LibraryFileFor("Ovlenc.dll"), ProgramFilePath("libovlenc.so"));
  EXPECT_EQ(LibraryFileFor("HTCcamera.dll"), ProgramFilePath("libvizora-camera.so"));
  EXPECT_EQ(LibraryFileFor("HTCcamera1.dll"), ProgramFilePath("libvizora-camera1.so"));
  EXPECT_EQ(LibraryFileFor("JPEGENC.dll"), "libjpegenc.so");
  EXPECT_EQ(LibraryFileFor("/opt/x/liby.so"), "/opt/x/liby.so");
}

TEST(ProgramFilePath, JoinsTheProgramsFolderWithTheName) {
  const std::string path = ProgramFilePath("Config.txt");
  EXPECT_EQ(path.front(), '/');
  EXPECT_TRUE(path.ends_with("/tests/Config.txt")) << path;  // test programs live in build/tests
}

TEST(Library, MissingFileIsToldApartFromOtherFailures) {
  Library missing = Library::Open("/nonexistent/libnothing.so");
  EXPECT_FALSE(missing);
  EXPECT_TRUE(missing.missing());
  Library notALibrary = Library::Open("/proc/self/status");
  EXPECT_FALSE(notALibrary);
  EXPECT_FALSE(notALibrary.missing());
  EXPECT_FALSE(notALibrary.error().empty());
}

TEST(Library, FindsExportsAndKeepsThemWhileOpen) {
  Library libc = Library::Open("libc.so.6");
  ASSERT_TRUE(libc) << libc.error();
  auto length = libc.Find<size_t (*)(const char*)>("strlen");
  ASSERT_NE(length, nullptr);
  EXPECT_EQ(length("vizora"), 6u);
  EXPECT_EQ(libc.Symbol("no_such_function_here"), nullptr);
  Library moved = std::move(libc);
  EXPECT_FALSE(libc);
  EXPECT_TRUE(moved);
}

}  // namespace
}  // namespace vizora::platform
