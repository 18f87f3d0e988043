#include "core/key_handler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/device_profile.h"
#include "capture/camera_controller.h"
#include "core/capture_state.h"
#include "core/settings_table.h"
#include "core/status_message.h"
#include "image/preview_renderer.h"
#include "osd/menu_tree.h"
#include "platform/key_map.h"
#include "platform/virtual_keys.h"

namespace vizora {
namespace {

namespace vk = platform::vk;
using S = SettingsTable;

// What the application shell and the camera were asked to do, in order.
std::vector<std::string> shell;
std::vector<std::string> camera;
bool captureActionResult = true;

void RecordMinimize(bool closeCamera) { shell.push_back(closeCamera ? "minimize closing camera" : "minimize"); }
void RecordBacklight(int32_t value) { shell.push_back("backlight " + std::to_string(value)); }
void RecordEditConfig() { shell.push_back("edit Config.txt"); }
bool RecordCaptureAction(int32_t key) {
  shell.push_back("capture action " + std::to_string(key));
  return captureActionResult;
}
bool RecordChooseAction(int32_t item, bool videoMenu) {
  shell.push_back(std::string("choose ") + (videoMenu ? "video " : "photo ") + std::to_string(item));
  return true;
}

int32_t CameraInit(int32_t* sensor) {
  camera.push_back("Init " + std::to_string(*sensor));
  return 1;
}
int32_t CameraBegin(BeginParams* params) {
  camera.push_back("Begin exposure " + std::to_string(params->exposureMode));
  return 1;
}
int32_t CameraEnd() {
  camera.push_back("End");
  return 1;
}
int32_t CameraDeinit() {
  camera.push_back("Deinit");
  return 1;
}
int32_t CameraSetProperty(int32_t id, int32_t value) {
  camera.push_back("SetProperty " + std::to_string(id) + " " + std::to_string(value));
  return 1;
}
int32_t CameraGetProperty(int32_t, int32_t*) { return 1; }
int32_t CameraReadRegister(int32_t, uint16_t*) { return 1; }
int32_t CameraWriteRegister(int32_t, int32_t) { return 1; }

const CaptureBackend kRecordingCamera{CameraInit,        CameraBegin,        CameraEnd,           CameraDeinit,
                                      CameraSetProperty, CameraGetProperty, CameraReadRegister, CameraWriteRegister,
                                      nullptr};

// Binds a hot-key setting to a key by the key's code.
void Bind(Setting& binding, int32_t keyCode) {
  const auto it = std::find_if(kBindableKeys.begin(), kBindableKeys.end(),
                               [keyCode](const SettingItem& item) { return item.value == keyCode; });
  ASSERT_NE(it, kBindableKeys.end());
  binding.current = static_cast<int32_t>(it - kBindableKeys.begin());
}

std::string Label(const MenuItem& item) {
  const char* label = item.label;
  return label != nullptr ? label : "(hidden)";
}

// A freshly started program in "Landscape L", camera running, menu hidden on Main.
class KeyHandlerTest : public testing::Test {
 protected:
  void SetUp() override {
    shell.clear();
    captureActionResult = true;
    SetKeyHandlerServices(
        {RecordMinimize, RecordBacklight, RecordEditConfig, RecordCaptureAction, RecordChooseAction, nullptr});
    Controller().SetUp({&kRecordingCamera, nullptr, false, {0, 0}, Rect{}, nullptr});
    Settings().ResetAll();
    SetDefaultKeyLists(platform::DefaultKeyList(platform::KeyListKind::kPortrait),
                       platform::DefaultKeyList(platform::KeyListKind::kLandscape));
    ApplyOrientation();
    BuildMenus(Menus(), DeviceProfile{}, false);
    BindModeMenus(Menus());
    Menus().current = &Menus()[kMenuMain];
    Menus().shown = false;
    CurrentCaptureState() = CaptureState::kIdle;
    Renderer().screenOwned = true;
    Controller().OpenCamera();
    Controller().RefreshGeometry();
    Controller().StartCapture();
    camera.clear();
  }
  void TearDown() override {
    Controller().CloseCamera();
    SetKeyHandlerServices({});
    CurrentCaptureState() = CaptureState::kIdle;
  }

  static platform::KeyList Keys() { return ActiveKeyList(); }
  static MenuNode& Menu(MenuNumber number) { return Menus()[number]; }
  static void Show(MenuNumber number, int32_t selected) {
    Menus().current = &Menu(number);
    Menus().shown = true;
    Menu(number).selected = selected;
  }
  static bool IsCurrent(MenuNumber number) { return Menus().current.load() == &Menu(number); }
  static bool CameraWasTold(const std::string& call) {
    return std::find(camera.begin(), camera.end(), call) != camera.end();
  }
};

// All eight hot keys on one key: each in turn must act alone and hand the key on to
// the next only once its own binding is cleared.
TEST_F(KeyHandlerTest, HotKeysOnTheSameKeyActInTheirFixedOrder) {
  struct HotKeyCase {
    Setting S::*binding;
    bool result;
    std::vector<std::string> shell;
    Setting S::*toggled;  // the setting the key moved, and its index afterwards
    int32_t index;
    const char* cameraCall;
  };
  const HotKeyCase cases[] = {
      {&S::KeyMinimize, true, {"minimize"}, nullptr, 0, nullptr},
      {&S::KeySleep, true, {"minimize closing camera"}, nullptr, 0, nullptr},
      {&S::KeyExposure, true, {}, &S::PreviewExposure, 1, "Begin exposure 4"},
      {&S::KeyExit, false, {}, nullptr, 0, nullptr},
      {&S::KeyBrightnessUp, true, {}, &S::Brightness, 5, "SetProperty 5 6"},
      {&S::KeyBrightnessDown, true, {}, &S::Brightness, 4, "SetProperty 5 5"},
      {&S::KeyWysiwyg, true, {}, &S::Wysiwyg, 1, nullptr},
      {&S::KeyNightMode, true, {}, &S::NightMode, 1, "SetProperty 10 128"},
  };
  for (const HotKeyCase& c : cases) Bind(Settings().*c.binding, vk::kGreen);

  for (const HotKeyCase& c : cases) {
    SCOPED_TRACE("hot key " + std::to_string(&c - cases));
    shell.clear();
    camera.clear();
    const int32_t before = c.toggled != nullptr ? EffectiveIndex(Settings().*c.toggled) : 0;
    EXPECT_EQ(HandleKey(vk::kGreen), c.result);
    EXPECT_EQ(shell, c.shell);
    if (c.toggled != nullptr) {
      EXPECT_NE(before, c.index);
      EXPECT_EQ(EffectiveIndex(Settings().*c.toggled), c.index);
    }
    if (c.cameraCall != nullptr) {
      EXPECT_TRUE(CameraWasTold(c.cameraCall)) << c.cameraCall;
    }
    Bind(Settings().*c.binding, 0);
  }

  // With every hot key cleared the key is an ordinary one: nothing over the live picture.
  shell.clear();
  EXPECT_TRUE(HandleKey(vk::kGreen));
  EXPECT_TRUE(shell.empty());
  EXPECT_FALSE(Menus().shown);
}

TEST_F(KeyHandlerTest, KeysWithoutALowWordNeverMatchAnUnsetBinding) {
  // Every hot key but the Snapshot and Menu Prev aliases is "None" (0) by default,
  // Exit among them: a zero key code must not end the program.
  ASSERT_EQ(Value(Settings().KeyExit), 0);
  for (const int32_t key : {0, 0x10000, -65536}) {
    SCOPED_TRACE(key);
    EXPECT_TRUE(HandleKey(key));
  }
  EXPECT_TRUE(shell.empty());
  EXPECT_TRUE(camera.empty());
  EXPECT_FALSE(Menus().shown);
}

TEST_F(KeyHandlerTest, ExposureKeyLocksAndUnlocksWithAStatusMessage) {
  Bind(Settings().KeyExposure, vk::kProg1);
  Renderer().frameTick = 4321;
  HandleKey(vk::kProg1);
  EXPECT_STREQ(Status().text.load(), "Exposure Locked");
  EXPECT_EQ(Status().start, 4321u);
  EXPECT_EQ(Status().duration, 2000u);
  HandleKey(vk::kProg1);
  EXPECT_STREQ(Status().text.load(), "Exposure Auto");
  EXPECT_EQ(EffectiveIndex(Settings().PreviewExposure), 0);
}

TEST_F(KeyHandlerTest, WysiwygKeyIsAHotKeyOnlyWhileIdle) {
  Bind(Settings().KeyWysiwyg, vk::kStar);
  CurrentCaptureState() = CaptureState::kCapturing;
  HandleKey(vk::kStar);
  EXPECT_EQ(EffectiveIndex(Settings().Wysiwyg), 0);
  EXPECT_EQ(shell, std::vector<std::string>{"capture action " + std::to_string(vk::kStar)});

  CurrentCaptureState() = CaptureState::kAbout;  // the About screen counts as idle
  HandleKey(vk::kStar);
  EXPECT_EQ(EffectiveIndex(Settings().Wysiwyg), 1);
}

TEST_F(KeyHandlerTest, DefaultBindingsMakeProg3TheActionKeyAndBackTheBKey) {
  captureActionResult = false;
  EXPECT_FALSE(HandleKey(vk::kProg3)) << "the capture action's result is the handler's";
  EXPECT_EQ(shell, std::vector<std::string>{"capture action " + std::to_string(Keys().start)});

  Show(kMenuSettings, 0);
  HandleKey(vk::kEscape);
  EXPECT_TRUE(IsCurrent(kMenuMain));
  EXPECT_TRUE(Menus().shown);
}

TEST_F(KeyHandlerTest, ActionKeyIsIgnoredWithoutTheScreen) {
  Renderer().screenOwned = false;
  EXPECT_TRUE(HandleKey(Keys().start));
  Show(kMenuMain, kMainExit);
  EXPECT_TRUE(HandleKey(Keys().start)) << "Exit must not run unseen";
  CurrentCaptureState() = CaptureState::kCapturing;
  EXPECT_TRUE(HandleKey(Keys().start));
  EXPECT_TRUE(shell.empty());
}

TEST_F(KeyHandlerTest, EditShowsValuesAndAppliesOnlyAChangeConfirmedWithAction) {
  Show(kMenuAdjust, 0);  // Brightness, index 4
  const platform::KeyList keys = Keys();
  HandleKey(keys.start);
  EXPECT_EQ(Menu(kMenuAdjust).editMark, 4);
  HandleKey(keys.down);
  HandleKey(keys.down);
  HandleKey(keys.left);  // does nothing while editing
  EXPECT_EQ(EffectiveIndex(Settings().Brightness), 6);
  EXPECT_EQ(Menu(kMenuAdjust).selected, 0);
  EXPECT_TRUE(camera.empty()) << "shown, not applied";
  HandleKey(keys.start);
  EXPECT_EQ(Menu(kMenuAdjust).editMark, -1);
  EXPECT_EQ(camera, std::vector<std::string>{"SetProperty 5 7"});

  camera.clear();
  HandleKey(keys.start);
  HandleKey(keys.down);
  HandleKey(keys.up);
  HandleKey(keys.start);
  EXPECT_EQ(Menu(kMenuAdjust).editMark, -1);
  EXPECT_TRUE(camera.empty()) << "the same index as before applies nothing";
}

TEST_F(KeyHandlerTest, AOrBCancelsAnEditAndBStaysInTheMenu) {
  struct CancelCase {
    bool bKey;
    bool shownAfter;
  };
  for (const CancelCase c : {CancelCase{false, false}, CancelCase{true, true}}) {
    SCOPED_TRACE(c.bKey ? "B" : "A");
    Settings().ResetAll();
    Show(kMenuAdjust, 0);
    const platform::KeyList keys = Keys();
    HandleKey(keys.start);
    HandleKey(keys.down);
    HandleKey(keys.down);
    HandleKey(c.bKey ? keys.b : keys.a);
    EXPECT_EQ(EffectiveIndex(Settings().Brightness), 4);
    EXPECT_EQ(Menu(kMenuAdjust).editMark, -1);
    EXPECT_TRUE(IsCurrent(kMenuAdjust));
    EXPECT_EQ(Menus().shown, c.shownAfter);
    EXPECT_TRUE(camera.empty());
  }
  // Without an edit, B leaves for the parent and keeps the menu on screen.
  HandleKey(Keys().b);
  EXPECT_TRUE(IsCurrent(kMenuMain));
  EXPECT_TRUE(Menus().shown);
}

TEST_F(KeyHandlerTest, UpAndDownWrapAndSkipHeadingsAndHiddenItems) {
  struct WalkCase {
    MenuNumber menu;
    int32_t from;
    bool down;
    int32_t to;
  };
  const WalkCase cases[] = {
      {kMenuControl, 0, false, 7},  // first → "Back"
      {kMenuControl, 7, true, 0},   // "Back" → first
      {kMenuControl, 3, true, 5},   // over the "~Exposure" heading
      {kMenuControl, 5, false, 3},
      {kMenuSettings, 4, true, 6},  // over "Capt.Method", hidden with a camera
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(std::string(Menu(c.menu).title) + " from " + std::to_string(c.from));
    Show(c.menu, c.from);
    HandleKey(c.down ? Keys().down : Keys().up);
    EXPECT_EQ(Menu(c.menu).selected, c.to);
  }
}

TEST_F(KeyHandlerTest, ArrowsOverTheLivePictureStepModeAndZoomWithoutWrapping) {
  // The smallest sizes leave the camera room to zoom in.
  Settings().PhotoSize.current = 0;
  Settings().VideoSize.current = 0;
  const platform::KeyList keys = Keys();
  HandleKey(keys.left);
  EXPECT_EQ(EffectiveIndex(Settings().CaptureMode), kModePhoto);
  HandleKey(keys.up);
  HandleKey(keys.up);
  HandleKey(keys.down);
  EXPECT_EQ(EffectiveIndex(Settings().PhotoZoom), 1);

  for (const int32_t mode : {kModeVideo, kModeInterval, kModeWebcam, kModeWebcam}) {
    HandleKey(keys.right);
    EXPECT_EQ(EffectiveIndex(Settings().CaptureMode), mode);
  }
  // The Main menu's mode entry and the Image menu follow the mode.
  EXPECT_EQ(Label(Menu(kMenuMain).items[kMainMode]), "Webcam");
  EXPECT_EQ(Menu(kMenuImage).items[0].setting.load(), &Settings().VideoSize);

  HandleKey(keys.down);
  EXPECT_EQ(EffectiveIndex(Settings().VideoZoom), 0);
  HandleKey(keys.up);
  EXPECT_EQ(EffectiveIndex(Settings().VideoZoom), 1);
  EXPECT_EQ(EffectiveIndex(Settings().PhotoZoom), 1);
  EXPECT_FALSE(Menus().shown);
  EXPECT_TRUE(shell.empty());
}

TEST_F(KeyHandlerTest, MainMenuOpensEachSubmenuAndBackReturns) {
  Settings().CaptureMode.current = kModeInterval;
  BindModeMenus(Menus());
  struct OpenCase {
    int32_t item;
    MenuNumber opens;
  };
  const OpenCase cases[] = {{kMainSettings, kMenuSettings},
                            {kMainImage, kMenuImage},
                            {kMainMode, kMenuInterval},
                            {kMainAdjust, kMenuAdjust},
                            {kMainControl, kMenuControl}};
  for (const OpenCase& c : cases) {
    for (const bool byAction : {true, false}) {
      SCOPED_TRACE(std::string(Menu(c.opens).title) + (byAction ? " by Action" : " by Right"));
      MenuNode& opened = Menu(c.opens);
      opened.parent = nullptr;
      opened.selected = opened.itemCount - 1;  // left through "Back" last time
      Show(kMenuMain, c.item);
      EXPECT_TRUE(HandleKey(byAction ? Keys().start : Keys().right));
      ASSERT_TRUE(IsCurrent(c.opens));
      EXPECT_EQ(opened.parent.load(), &Menu(kMenuMain));
      EXPECT_EQ(opened.selected, 0);

      opened.selected = opened.itemCount - 1;
      HandleKey(byAction ? Keys().start : Keys().left);
      EXPECT_TRUE(IsCurrent(kMenuMain));
      EXPECT_TRUE(Menus().shown);
    }
  }
  // A selection other than "Back" is kept; "Exit" ends the program.
  Menu(kMenuAdjust).selected = 2;
  Show(kMenuMain, kMainAdjust);
  HandleKey(Keys().start);
  EXPECT_EQ(Menu(kMenuAdjust).selected, 2);
  Show(kMenuMain, kMainExit);
  EXPECT_FALSE(HandleKey(Keys().start));
  EXPECT_TRUE(HandleKey(Keys().left)) << "Left on Main opens nothing";
}

TEST_F(KeyHandlerTest, OpenedMenuStartsAtItsFirstSelectableItem) {
  BuildMenus(Menus(), DeviceProfile{}, true);  // recording the screen: the Image menu's "Size" is hidden
  BindModeMenus(Menus());
  Menu(kMenuImage).selected = Menu(kMenuImage).itemCount - 1;
  Show(kMenuMain, kMainImage);
  HandleKey(Keys().start);
  ASSERT_TRUE(IsCurrent(kMenuImage));
  EXPECT_EQ(Label(Menu(kMenuImage).items[Menu(kMenuImage).selected]), "Format");
}

TEST_F(KeyHandlerTest, AboutScreenIsClosedByTheNextKeyWithoutShowingTheMenu) {
  Show(kMenuMain, kMainAbout);
  HandleKey(Keys().start);
  EXPECT_EQ(CurrentCaptureState(), CaptureState::kAbout);
  EXPECT_TRUE(IsCurrent(kMenuMain));
  HandleKey(Keys().a);
  EXPECT_EQ(CurrentCaptureState(), CaptureState::kIdle);
  EXPECT_TRUE(Menus().shown) << "the menu under the About screen stays";

  Menus().shown = false;
  CurrentCaptureState() = CaptureState::kAbout;
  HandleKey(Keys().b);
  EXPECT_EQ(CurrentCaptureState(), CaptureState::kIdle);
  EXPECT_FALSE(Menus().shown);
}

TEST_F(KeyHandlerTest, ChooseActionMenusHandTheChoiceToTheCaptureActions) {
  CurrentCaptureState() = CaptureState::kChoosing;
  Show(kMenuChooseVideo, 1);
  EXPECT_TRUE(HandleKey(Keys().start));
  Show(kMenuChoosePhoto, 4);
  HandleKey(Keys().left);  // the blank last entry is no "Back"
  EXPECT_TRUE(IsCurrent(kMenuChoosePhoto));
  HandleKey(Keys().b);  // not idle: no way out but a choice
  EXPECT_TRUE(IsCurrent(kMenuChoosePhoto));
  HandleKey(Keys().start);
  EXPECT_EQ(shell, (std::vector<std::string>{"choose video 1", "choose photo 4"}));
  EXPECT_EQ(CurrentCaptureState(), CaptureState::kChoosing);
}

TEST_F(KeyHandlerTest, ChangedSettingsReachTheCameraByMenu) {
  struct ApplyCase {
    MenuNumber menu;
    int32_t item;
    bool right;
    std::vector<std::string> camera;
  };
  const ApplyCase cases[] = {
      {kMenuAdjust, 0, true, {"SetProperty 5 6"}},
      {kMenuAdjust, 0, false, {"SetProperty 5 4"}},
      {kMenuControl, 0, true, {"End", "SetProperty 1 2", "Begin exposure 2"}},  // Flicker restarts
      {kMenuControl, 5, true, {"End", "Begin exposure 4"}},                     // Preview exposure
      {kMenuSettings, 1, true, {"End", "Deinit", "Init 2", "Begin exposure 2"}},  // Sensor: reopened
      {kMenuSettings, 3, true, {}},                                              // Rotation: labels only
      {kMenuSettings, 4, true, {}},                                              // Pixel Order: read per frame
      {kMenuPhoto, 1, true, {}},                                                 // Shutter: read when shot
      {kMenuControl, 1, false, {}},  // Ambience at its first entry: nothing changed, nothing sent
  };
  for (const ApplyCase& c : cases) {
    SCOPED_TRACE(std::string(Menu(c.menu).title) + " item " + std::to_string(c.item));
    Settings().ResetAll();
    camera.clear();
    Show(c.menu, c.item);
    EXPECT_TRUE(HandleKey(c.right ? Keys().right : Keys().left));
    EXPECT_EQ(camera, c.camera);
  }
}

TEST_F(KeyHandlerTest, SettingsMenuCommandsAndDisplaySettings) {
  const platform::KeyList landscape = Keys();
  Show(kMenuSettings, 2);  // Orientation
  HandleKey(landscape.right);
  EXPECT_EQ(EffectiveIndex(Settings().Orientation), 1);
  EXPECT_EQ(Keys().up, platform::DefaultKeyList(platform::KeyListKind::kPortrait).up) << "keys follow the layout";
  const platform::KeyList portrait = Keys();

  Show(kMenuSettings, 0);  // Backlight, at its last entry "Always On"
  HandleKey(portrait.right);
  HandleKey(portrait.left);
  HandleKey(portrait.right);
  EXPECT_EQ(shell, (std::vector<std::string>{"backlight 0", "backlight 1"})) << "an unchanged value is not applied";

  shell.clear();
  Show(kMenuSettings, kSettingsEditConfig);
  EXPECT_FALSE(HandleKey(portrait.start)) << "the program ends to read the edited file at the next start";
  EXPECT_EQ(shell, std::vector<std::string>{"edit Config.txt"});

  Show(kMenuSettings, kSettingsDefineKeys);
  EXPECT_TRUE(HandleKey(portrait.start));
  EXPECT_TRUE(IsCurrent(kMenuDefineKeys));
  EXPECT_EQ(Menu(kMenuDefineKeys).parent.load(), &Menu(kMenuSettings));
  Menu(kMenuDefineKeys).selected = Menu(kMenuDefineKeys).itemCount - 1;
  HandleKey(portrait.start);
  EXPECT_TRUE(IsCurrent(kMenuSettings));
}

TEST_F(KeyHandlerTest, ResetAllMenusRestartsEverythingFromTheDefaults) {
  SettingsTable& settings = Settings();
  settings.Brightness.current = 7;
  settings.CaptureMode.current = kModeVideo;
  settings.Orientation.current = 3;
  settings.Backlight.current = 0;
  BindModeMenus(Menus());
  ApplyOrientation();

  Show(kMenuSettings, kSettingsResetAll);
  camera.clear();
  EXPECT_TRUE(HandleKey(Keys().start));
  for (int number = 0; number < SettingsTable::kCount; ++number) {
    EXPECT_EQ(EffectiveIndex(settings.At(number)), settings.At(number).defaultIndex) << number;
  }
  EXPECT_EQ(Label(Menu(kMenuMain).items[kMainMode]), "Photo");
  EXPECT_EQ(Keys().start, platform::DefaultKeyList(platform::KeyListKind::kLandscape).start);
  EXPECT_EQ(Keys().up, platform::DefaultKeyList(platform::KeyListKind::kLandscape).up);
  EXPECT_EQ(shell, std::vector<std::string>{"backlight 1"});
  EXPECT_EQ(camera, (std::vector<std::string>{"End", "Deinit", "Init 1", "SetProperty 10 1", "Begin exposure 2"}));
  EXPECT_TRUE(Controller().running());
}

TEST_F(KeyHandlerTest, ImageAspectRelabelsItsSizeList) {
  const Setting& size = Settings().PhotoSize;
  ASSERT_NE(size.items.load(), nullptr);
  const std::string before = size.items.load()[EffectiveIndex(size)].label;
  Show(kMenuImage, 1);  // Aspect: 4:3 → 3:4
  HandleKey(Keys().right);
  const std::string after = size.items.load()[EffectiveIndex(size)].label;
  EXPECT_EQ(before, "640 x 480");
  EXPECT_EQ(after, "352 x 480") << "the upright crop of the same sensor size";
}

TEST_F(KeyHandlerTest, ToggleMenuShowsTheMenuOfTheModeInUse) {
  CurrentCaptureState() = CaptureState::kCapturing;
  ToggleMenu();
  EXPECT_FALSE(Menus().shown) << "no menu over a running capture";
  CurrentCaptureState() = CaptureState::kIdle;

  // Left in the Photo menu, the mode changed to Video over the live picture.
  Menus().current = &Menu(kMenuPhoto);
  Menu(kMenuVideo).parent = nullptr;
  Settings().CaptureMode.current = kModeVideo;
  ToggleMenu();
  EXPECT_TRUE(Menus().shown);
  EXPECT_TRUE(IsCurrent(kMenuVideo));
  EXPECT_EQ(Menu(kMenuVideo).parent.load(), &Menu(kMenuMain)) << "a node without parent goes back to Main";
  ToggleMenu();
  EXPECT_FALSE(Menus().shown);
  EXPECT_TRUE(IsCurrent(kMenuVideo));

  Menus().current = &Menu(kMenuMain);
  ToggleMenu();
  EXPECT_EQ(Menu(kMenuMain).parent.load(), nullptr);
}

// Taps on a 320x240 screen in each layout: the corners where the overlay draws the
// exit and turn marks, and what a tap elsewhere does.
TEST_F(KeyHandlerTest, TapsByCornerLayoutAndTouchScreenChoice) {
  constexpr int32_t kW = 320;
  constexpr int32_t kH = 240;
  enum class Expect { kExit, kTurn, kNothing, kToggleMenu, kAction, kCloseAbout };
  struct TapCase {
    int32_t orientation;
    int32_t x, y;
    CaptureState state;
    int32_t touchScreen;  // 0 Disable, 1 Switch Menu, 2 Make Photo
    Expect expect;
  };
  constexpr CaptureState kIdle = CaptureState::kIdle;
  const TapCase cases[] = {
      // Landscape L
      {0, 5, 5, kIdle, 1, Expect::kExit},
      {0, kW - 5, kH - 5, kIdle, 1, Expect::kTurn},
      {0, 31, 31, CaptureState::kAbout, 1, Expect::kExit},
      {0, 32, 5, kIdle, 1, Expect::kToggleMenu},        // one pixel off the corner
      {0, kW - 32, kH - 5, kIdle, 1, Expect::kToggleMenu},
      {0, 5, 5, CaptureState::kCapturing, 2, Expect::kAction},  // no corners while capturing
      // Portrait
      {1, kW - 5, 5, kIdle, 1, Expect::kExit},
      {1, -5, 5, kIdle, 1, Expect::kExit},  // left of the screen counts as far right
      {1, 5, kH - 5, kIdle, 1, Expect::kTurn},
      {1, 5, 5, kIdle, 1, Expect::kToggleMenu},
      // Landscape R
      {2, kW - 5, kH - 5, kIdle, 1, Expect::kExit},
      {2, 5, 5, kIdle, 0, Expect::kTurn},
      {2, 160, 120, CaptureState::kAbout, 1, Expect::kCloseAbout},
      {2, 160, 120, kIdle, 0, Expect::kNothing},
      // Portrait R
      {3, 5, kH - 5, kIdle, 1, Expect::kExit},
      {3, kW - 5, 5, kIdle, 1, Expect::kTurn},
      {3, 160, 120, kIdle, 2, Expect::kAction},
  };
  for (const TapCase& c : cases) {
    SCOPED_TRACE("orientation " + std::to_string(c.orientation) + " tap " + std::to_string(c.x) + "," +
                 std::to_string(c.y));
    Settings().Orientation.current = c.orientation;
    ApplyOrientation();
    Settings().TouchScreen.current = c.touchScreen;
    CurrentCaptureState() = c.state;
    Menus().current = &Menu(kMenuMain);
    Menus().shown = false;
    shell.clear();

    const bool result = HandleTap(c.x, c.y, kW, kH);

    EXPECT_EQ(result, c.expect != Expect::kExit);
    const int32_t turned = (c.orientation + 1) % 4;
    EXPECT_EQ(EffectiveIndex(Settings().Orientation), c.expect == Expect::kTurn ? turned : c.orientation);
    if (c.expect == Expect::kTurn) {
      const auto kind = turned % 2 == 1 ? platform::KeyListKind::kPortrait : platform::KeyListKind::kLandscape;
      EXPECT_EQ(Keys().start, platform::DefaultKeyList(kind).start);
      EXPECT_EQ(Keys().up == platform::DefaultKeyList(kind).up, turned < 2) << "the key list follows the turn";
    }
    EXPECT_EQ(Menus().shown, c.expect == Expect::kToggleMenu);
    const CaptureState stateAfter = c.expect == Expect::kCloseAbout ? kIdle : c.state;
    EXPECT_EQ(CurrentCaptureState(), stateAfter);
    const std::vector<std::string> action{"capture action " + std::to_string(Keys().start)};
    EXPECT_EQ(shell, c.expect == Expect::kAction ? action : std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace vizora
