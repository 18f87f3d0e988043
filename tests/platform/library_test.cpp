/*
 * Checks how library names become file paths and how shared libraries are opened, searched and
 * moved. The path tests compare names and folders, one of them against a temporary directory tree,
 * while the Library tests open real files of the running system.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/library.h"
#include "platform/program_path.h"

namespace vizora::platform {
namespace {

TEST(LibraryFileFor, MapsTheProgramsLibraryNames) {
  // The first three names resolve to files placed with the program. JPEGENC.dll becomes a bare
  // file name, which leaves the search to the system's loader, and a name that is already a path
  // comes back unchanged.
  EXPECT_EQ(LibraryFileFor("Ovlenc.dll"), ProgramLibraryPath("libovlenc.so"));
  EXPECT_EQ(LibraryFileFor("HTCcamera.dll"), ProgramLibraryPath("libvizora-camera.so"));
  EXPECT_EQ(LibraryFileFor("HTCcamera1.dll"), ProgramLibraryPath("libvizora-camera1.so"));
  EXPECT_EQ(LibraryFileFor("JPEGENC.dll"), "libjpegenc.so");
  EXPECT_EQ(LibraryFileFor("/opt/x/liby.so"), "/opt/x/liby.so");
}

TEST(ProgramFilePath, JoinsTheProgramsFolderWithTheName) {
  const std::string path = ProgramFilePath("Config.txt");
  EXPECT_EQ(path.front(), '/');
  EXPECT_TRUE(path.ends_with("/tests/Config.txt")) << path;  // test programs live in build/tests
}

// The build tree keeps the libraries beside the program, an installed program has them
// in ../lib/vizora; the first place wins. A library in neither is named where the tree
// keeps its libraries: ../lib/vizora when that folder is there, else beside.
TEST(LibraryPathFor, BesideTheProgramFirstThenTheInstalledFolder) {
  namespace fs = std::filesystem;
  // mkdtemp writes the chosen name over the X characters, so this has to be a writable array.
  char pattern[] = "/tmp/vizora-layout-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path root = pattern;
  const std::string bin = (root / "bin").string();
  const std::string beside = bin + "/libx.so";
  const std::string installed = (root / "lib/vizora/libx.so").string();
  struct Case {
    bool besideExists, installedFolderExists, installedExists;
    std::string expected;
  };
  const Case cases[] = {
      {false, false, false, beside}, {false, true, false, installed}, {false, true, true, installed},
      {true, false, false, beside},  {true, true, true, beside},
  };
  for (const Case& c : cases) {
    // Each case starts from an empty layout; files left by the case before would change which
    // place wins.
    fs::remove_all(root / "bin");
    fs::remove_all(root / "lib");
    fs::create_directories(root / "bin");
    if (c.installedFolderExists) fs::create_directories(root / "lib/vizora");
    if (c.besideExists) std::ofstream(beside) << "x";
    // An ofstream creates no folders, so a case with installedExists must set
    // installedFolderExists too.
    if (c.installedExists) std::ofstream(installed) << "x";
    EXPECT_EQ(LibraryPathFor(bin, "libx.so"), c.expected)
        << c.besideExists << c.installedFolderExists << c.installedExists;
  }
  fs::remove_all(root);
}

TEST(Library, MissingFileIsToldApartFromOtherFailures) {
  Library missing = Library::Open("/nonexistent/libnothing.so");
  EXPECT_FALSE(missing);
  EXPECT_TRUE(missing.missing());
  // This file exists but is no shared object, so opening it fails for a reason other than absence
  // and leaves an error text.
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
  // The move hands the open library over and leaves the source empty, so the source tests false
  // afterwards.
  Library moved = std::move(libc);
  EXPECT_FALSE(libc);
  EXPECT_TRUE(moved);
}

}  // namespace
}  // namespace vizora::platform
