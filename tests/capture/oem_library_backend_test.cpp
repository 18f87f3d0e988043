/*
 * Checks how BindOemCameraLibrary fills an OemCameraLibrary from a list of library names. Each
 * test starts from an empty binding, hands it one or more names, then looks at the return value,
 * the slots of the backend and extension tables, and whether a library is held. The result and the
 * slots are judged apart, since a failed bind can still leave slots filled.
 */
#include <gtest/gtest.h>

#include "capture/oem_library_backend.h"

namespace vizora {
namespace {

TEST(BindOemCameraLibrary, FillsEverySlotFromItsExport) {
  OemCameraLibrary binding;
  ASSERT_TRUE(BindOemCameraLibrary(binding, {FAKE_CAMERA_COMPLETE}));
  const CaptureBackend& table = binding.backend;
  int32_t sensor = 1;
  uint16_t reg = 0;
  // The expected answers run from 100 to 112 without a repeat, so a slot bound to a neighbour's
  // export gives the wrong number.
  EXPECT_EQ(table.Init(&sensor), 100);
  EXPECT_EQ(table.Begin(nullptr), 101);
  EXPECT_EQ(table.End(), 102);
  EXPECT_EQ(table.Deinit(), 103);
  EXPECT_EQ(table.SetProperty(1, 1), 104);
  EXPECT_EQ(table.GetProperty(1, &sensor), 105);
  EXPECT_EQ(table.ReadRegister(1, &reg), 106);
  EXPECT_EQ(table.WriteRegister(1, 1), 107);
  EXPECT_EQ(table.FlashLight(3), 108);

  const CameraModuleExtension& extension = binding.extension;
  ASSERT_TRUE(extension.followsCameras());
  EXPECT_EQ(extension.Configure("/dev/video0", 33, 0), 109);
  EXPECT_EQ(extension.GetStatus(), 110);
  EXPECT_EQ(extension.SetPlugHandler(nullptr, nullptr), 111);
  EXPECT_EQ(extension.GetFrameCounts(nullptr, nullptr), 112);
}

TEST(BindOemCameraLibrary, FlashLightIsOptional) {
  OemCameraLibrary binding;
  ASSERT_TRUE(BindOemCameraLibrary(binding, {FAKE_CAMERA_NO_FLASH}));
  // An absent optional export stays null while the bind succeeds, so callers must test this slot
  // before calling it.
  EXPECT_EQ(binding.backend.FlashLight, nullptr);
  EXPECT_NE(binding.backend.Init, nullptr);
  EXPECT_FALSE(binding.extension.followsCameras()) << "a maker's library has no module extension";
  EXPECT_EQ(binding.extension.Configure, nullptr);
}

TEST(BindOemCameraLibrary, MissingRequiredExportFailsButKeepsWhatWasFound) {
  OemCameraLibrary binding;
  EXPECT_FALSE(BindOemCameraLibrary(binding, {FAKE_CAMERA_NO_END}));
  EXPECT_EQ(binding.backend.End, nullptr);
  EXPECT_NE(binding.backend.Init, nullptr);
  EXPECT_NE(binding.backend.FlashLight, nullptr);
  EXPECT_TRUE(binding.library) << "the library stays loaded";
}

TEST(BindOemCameraLibrary, TriesTheSecondNameWhenTheFirstIsMissing) {
  OemCameraLibrary binding;
  EXPECT_TRUE(BindOemCameraLibrary(binding, {"/nonexistent/libvizora-camera.so", FAKE_CAMERA_COMPLETE}));
  OemCameraLibrary none;
  // When no name loads, the bind fails and the library handle stays empty.
  EXPECT_FALSE(BindOemCameraLibrary(none, {"/nonexistent/a.so", "/nonexistent/b.so"}));
  EXPECT_FALSE(none.library);
}

}  // namespace
}  // namespace vizora
