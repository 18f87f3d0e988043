/*
 * Checks which encoder a device profile selects and which shared library gets bound when several
 * are offered. Small fake libraries stand in for real encoders, and each factory returns its own
 * code, so calling the bound factory shows which one won.
 */
#include <gtest/gtest.h>

#include "app/encoder_binding.h"

namespace vizora {
namespace {

// The fake factories ignore both arguments, so null pointers will do here; 1 means the maker's
// library and 2 the own one.
int32_t WhoIsBound(const EncoderLibrary& binding) { return binding.factory(nullptr, nullptr); }

TEST(EncoderChoice, Pxa27xDevicesUseTheBuiltInEncoderAndOthersALibrary) {
  DeviceProfile profile;
  profile.pxa27x = true;
  EXPECT_EQ(ChooseEncoder(profile), EncoderChoice::kBuiltin);
  profile.pxa27x = false;
  EXPECT_EQ(ChooseEncoder(profile), EncoderChoice::kLibrary);
}

TEST(BindEncoderLibrary, PrefersTheMakersLibrary) {
  EncoderLibrary binding;
  ASSERT_TRUE(BindEncoderLibrary(binding, FAKE_ENCODER_MAKER, FAKE_ENCODER_OWN));
  EXPECT_EQ(WhoIsBound(binding), 1);
}

TEST(BindEncoderLibrary, FallsThroughToTheOwnLibrary) {
  for (const char* maker : {"/nonexistent/libjpegenc.so", FAKE_ENCODER_NONE}) {
    EncoderLibrary binding;
    ASSERT_TRUE(BindEncoderLibrary(binding, maker, FAKE_ENCODER_OWN)) << maker;
    EXPECT_EQ(WhoIsBound(binding), 2);
  }
}

TEST(BindEncoderLibrary, FailsWithoutAFactoryAndKeepsABindingOnceMade) {
  EncoderLibrary binding;
  EXPECT_FALSE(BindEncoderLibrary(binding, "/nonexistent/a.so", "/nonexistent/b.so"));
  EXPECT_FALSE(BindEncoderLibrary(binding, FAKE_ENCODER_NONE, FAKE_ENCODER_NONE));
  ASSERT_TRUE(BindEncoderLibrary(binding, FAKE_ENCODER_NONE, FAKE_ENCODER_OWN));
  // Neither path can be loaded, so success here can only come from the binding made just above.
  EXPECT_TRUE(BindEncoderLibrary(binding, "/nonexistent/a.so", "/nonexistent/b.so"));
  EXPECT_EQ(WhoIsBound(binding), 2);
}

}  // namespace
}  // namespace vizora
