/*
 * Drives HandleKey, HandleTap and ToggleMenu on a complete Program and checks what they change and
 * what they ask of the outside. Services and camera are replaced by functions that append text to
 * two lists, shell and camera, which tests clear before the step they examine. A key passes
 * through hot keys first, then through the menu or the live picture, depending on the capture
 * state and on whether a menu is shown. The handlers return false when the program should end.
 */
#include "core/key_handler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/program.h"
#include "platform/key_map.h"
#include "platform/virtual_keys.h"

namespace vizora {
namespace {

namespace vk = platform::vk;
using S = SettingsTable;

// What the application shell and the camera were asked to do, in order.
std::vector<std::string> shell;
// Compared whole in many tests, so an extra call or a changed order fails as well as a missing
// one.
std::vector<std::string> camera;
// What the capture action stub returns; a test sets it to false to see that HandleKey passes the
// result on.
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
// Of the parameters just the exposure mode is noted, so expectations do not depend on picture
// sizes or formats.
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
// Reads and register accesses succeed without being recorded, which keeps them out of the exact
// comparisons.
int32_t CameraGetProperty(int32_t, int32_t*) { return 1; }
int32_t CameraReadRegister(int32_t, uint16_t*) { return 1; }
int32_t CameraWriteRegister(int32_t, int32_t) { return 1; }

const CaptureBackend kRecordingCamera{CameraInit,        CameraBegin,        CameraEnd,           CameraDeinit,
                                      CameraSetProperty, CameraGetProperty, CameraReadRegister, CameraWriteRegister,
                                      nullptr};

// Binds a hot-key setting to a key by the key's code.
void Bind(Setting& binding, int32_t keyCode) {
  // A binding stores the position in kBindableKeys, not the key code, so the code has to be looked
  // up. Code 0 finds the "None" entry and thereby clears a binding.
  const auto it = std::find_if(kBindableKeys.begin(), kBindableKeys.end(),
                               [keyCode](const SettingItem& item) { return item.value == keyCode; });
  ASSERT_NE(it, kBindableKeys.end());
  binding.current = static_cast<int32_t>(it - kBindableKeys.begin());
}

// A hidden item has a null label; the substitute text keeps the string comparisons valid.
std::string Label(const MenuItem& item) {
  const char* label = item.label;
  return label != nullptr ? label : "(hidden)";
}

// A freshly started program in "Landscape L", camera running, menu hidden on Main.
class KeyHandlerTest : public testing::Test {
 protected:
  // Order matters: key lists before ApplyOrientation, menus before BindModeMenus, and the backend
  // before the camera is opened. The recorded camera calls are cleared last, so tests do not see
  // those made at the start.
  void SetUp() override {
    shell.clear();
    captureActionResult = true;
    ProgramServices& services = program_.services;
    services.minimizeWindow = RecordMinimize;
    services.applyBacklight = RecordBacklight;
    services.editConfigFile = RecordEditConfig;
    services.captureAction = RecordCaptureAction;
    services.chooseAction = RecordChooseAction;
    program_.camera.SetUp({&kRecordingCamera, nullptr, false, {0, 0}, Rect{}, nullptr});
    SetDefaultKeyLists(program_.renderer, platform::DefaultKeyList(platform::KeyListKind::kPortrait),
                       platform::DefaultKeyList(platform::KeyListKind::kLandscape));
    ApplyOrientation(program_);
    BuildMenus(program_.menus, program_.settings, DeviceProfile{}, false);
    BindModeMenus(program_.menus);
    program_.menus.current = &program_.menus[kMenuMain];
    program_.menus.shown = false;
    // Without the screen the Action key is ignored, and most tests here need it.
    program_.renderer.screenOwned = true;
    program_.camera.OpenCamera();
    program_.camera.RefreshGeometry();
    program_.camera.StartCapture();
    camera.clear();
  }
  void TearDown() override { program_.camera.CloseCamera(); }

  // Returns a copy, so a test can hold on to the keys of one layout after the orientation has
  // changed.
  platform::KeyList Keys() const { return program_.renderer.activeKeys; }
  MenuNode& Menu(MenuNumber number) { return program_.menus[number]; }
  // Places the user in a menu directly. The node's parent is left as it is, unlike when the menu
  // is opened with a key.
  void Show(MenuNumber number, int32_t selected) {
    program_.menus.current = &Menu(number);
    program_.menus.shown = true;
    Menu(number).selected = selected;
  }
  bool IsCurrent(MenuNumber number) { return program_.menus.current.load() == &Menu(number); }
  // Searches the whole record, for cases where other calls such as a camera restart surround the
  // one of interest.
  static bool CameraWasTold(const std::string& call) {
    return std::find(camera.begin(), camera.end(), call) != camera.end();
  }

  Program program_;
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
  // Listed in the order of precedence, and later cases build on earlier ones. Brightness starts at
  // index 4, so Up moves it to 5 and sends the value 6; Down then starts from 5 and returns to 4,
  // sending 5. Exit is the one hot key that makes HandleKey return false.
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
  // All are bound before the first key press, so each pass has every later hot key competing for
  // the same key.
  for (const HotKeyCase& c : cases) Bind(program_.settings.*c.binding, vk::kGreen);

  for (const HotKeyCase& c : cases) {
    SCOPED_TRACE("hot key " + std::to_string(&c - cases));
    shell.clear();
    camera.clear();
    const int32_t before = c.toggled != nullptr ? EffectiveIndex(program_.settings.*c.toggled) : 0;
    EXPECT_EQ(HandleKey(program_, vk::kGreen), c.result);
    // An empty expectation also proves that no later minimize or capture action ran for the same
    // key.
    EXPECT_EQ(shell, c.shell);
    if (c.toggled != nullptr) {
      // Guards the table itself: a case whose setting already had the expected index would prove
      // nothing.
      EXPECT_NE(before, c.index);
      EXPECT_EQ(EffectiveIndex(program_.settings.*c.toggled), c.index);
    }
    if (c.cameraCall != nullptr) {
      EXPECT_TRUE(CameraWasTold(c.cameraCall)) << c.cameraCall;
    }
    // Clears this binding so that the next pass reaches the hot key after it.
    Bind(program_.settings.*c.binding, 0);
  }

  // With every hot key cleared the key is an ordinary one: nothing over the live picture.
  shell.clear();
  EXPECT_TRUE(HandleKey(program_, vk::kGreen));
  EXPECT_TRUE(shell.empty());
  EXPECT_FALSE(program_.menus.shown);
}

TEST_F(KeyHandlerTest, KeysWithoutALowWordNeverMatchAnUnsetBinding) {
  // Every hot key but the Snapshot and Menu Prev aliases is "None" (0) by default,
  // Exit among them: a zero key code must not end the program.
  ASSERT_EQ(Value(program_.settings.KeyExit), 0);
  // All three have zero in their lower 16 bits: 0x10000 is bit 16 alone, and -65536 is 0xFFFF0000.
  // Compared by that half, each would equal an unset binding's 0.
  for (const int32_t key : {0, 0x10000, -65536}) {
    SCOPED_TRACE(key);
    EXPECT_TRUE(HandleKey(program_, key));
  }
  EXPECT_TRUE(shell.empty());
  EXPECT_TRUE(camera.empty());
  EXPECT_FALSE(program_.menus.shown);
}

TEST_F(KeyHandlerTest, ExposureKeyLocksAndUnlocksWithAStatusMessage) {
  Bind(program_.settings.KeyExposure, vk::kProg1);
  // The message's start is taken from the renderer's frame tick, so setting it makes the start
  // predictable.
  program_.renderer.frameTick = 4321;
  HandleKey(program_, vk::kProg1);
  EXPECT_STREQ(program_.status.text.load(), "Exposure Locked");
  EXPECT_EQ(program_.status.start, 4321u);
  EXPECT_EQ(program_.status.duration, 2000u);
  HandleKey(program_, vk::kProg1);
  EXPECT_STREQ(program_.status.text.load(), "Exposure Auto");
  EXPECT_EQ(EffectiveIndex(program_.settings.PreviewExposure), 0);
}

TEST_F(KeyHandlerTest, WysiwygKeyIsAHotKeyOnlyWhileIdle) {
  Bind(program_.settings.KeyWysiwyg, vk::kStar);
  // While capturing, the key falls through to the capture action and the setting stays at 0.
  program_.state = CaptureState::kCapturing;
  HandleKey(program_, vk::kStar);
  EXPECT_EQ(EffectiveIndex(program_.settings.Wysiwyg), 0);
  EXPECT_EQ(shell, std::vector<std::string>{"capture action " + std::to_string(vk::kStar)});

  program_.state = CaptureState::kAbout;  // the About screen counts as idle
  HandleKey(program_, vk::kStar);
  EXPECT_EQ(EffectiveIndex(program_.settings.Wysiwyg), 1);
}

TEST_F(KeyHandlerTest, DefaultBindingsMakeProg3TheActionKeyAndBackTheBKey) {
  captureActionResult = false;
  EXPECT_FALSE(HandleKey(program_, vk::kProg3)) << "the capture action's result is the handler's";
  // The capture action receives the active list's start key, not the code of the key pressed.
  EXPECT_EQ(shell, std::vector<std::string>{"capture action " + std::to_string(Keys().start)});

  Show(kMenuSettings, 0);
  HandleKey(program_, vk::kEscape);
  EXPECT_TRUE(IsCurrent(kMenuMain));
  EXPECT_TRUE(program_.menus.shown);
}

// Tried over the live picture, on the menu's Exit and during a capture. In each case the key is
// swallowed: the result is true and nothing is recorded.
TEST_F(KeyHandlerTest, ActionKeyIsIgnoredWithoutTheScreen) {
  program_.renderer.screenOwned = false;
  EXPECT_TRUE(HandleKey(program_, Keys().start));
  Show(kMenuMain, kMainExit);
  EXPECT_TRUE(HandleKey(program_, Keys().start)) << "Exit must not run unseen";
  program_.state = CaptureState::kCapturing;
  EXPECT_TRUE(HandleKey(program_, Keys().start));
  EXPECT_TRUE(shell.empty());
}

TEST_F(KeyHandlerTest, EditShowsValuesAndAppliesOnlyAChangeConfirmedWithAction) {
  Show(kMenuAdjust, 0);  // Brightness, index 4
  const platform::KeyList keys = Keys();
  HandleKey(program_, keys.start);
  // The mark holds the index from before the edit. It is what a cancel restores and what a
  // confirmation compares with; -1 means that no edit is going on.
  EXPECT_EQ(Menu(kMenuAdjust).editMark, 4);
  HandleKey(program_, keys.down);
  HandleKey(program_, keys.down);
  HandleKey(program_, keys.left);  // does nothing while editing
  // Editing moves the setting itself, from 4 to 6, so the menu can show the new value before the
  // camera hears of it.
  EXPECT_EQ(EffectiveIndex(program_.settings.Brightness), 6);
  EXPECT_EQ(Menu(kMenuAdjust).selected, 0);
  EXPECT_TRUE(camera.empty()) << "shown, not applied";
  HandleKey(program_, keys.start);
  EXPECT_EQ(Menu(kMenuAdjust).editMark, -1);
  // Index 6 is sent as the value 7, since brightness values start at 1.
  EXPECT_EQ(camera, std::vector<std::string>{"SetProperty 5 7"});

  camera.clear();
  // This edit starts at index 6, and Down followed by Up returns to it, so confirming finds no
  // change.
  HandleKey(program_, keys.start);
  HandleKey(program_, keys.down);
  HandleKey(program_, keys.up);
  HandleKey(program_, keys.start);
  EXPECT_EQ(Menu(kMenuAdjust).editMark, -1);
  EXPECT_TRUE(camera.empty()) << "the same index as before applies nothing";
}

// Both keys put back index 4 and end the edit without touching the camera. They differ in what
// stays on screen: A hides the menu, B keeps it.
TEST_F(KeyHandlerTest, AOrBCancelsAnEditAndBStaysInTheMenu) {
  struct CancelCase {
    bool bKey;
    bool shownAfter;
  };
  for (const CancelCase c : {CancelCase{false, false}, CancelCase{true, true}}) {
    SCOPED_TRACE(c.bKey ? "B" : "A");
    program_.settings.ResetAll();
    Show(kMenuAdjust, 0);
    const platform::KeyList keys = Keys();
    HandleKey(program_, keys.start);
    HandleKey(program_, keys.down);
    HandleKey(program_, keys.down);
    HandleKey(program_, c.bKey ? keys.b : keys.a);
    EXPECT_EQ(EffectiveIndex(program_.settings.Brightness), 4);
    EXPECT_EQ(Menu(kMenuAdjust).editMark, -1);
    EXPECT_TRUE(IsCurrent(kMenuAdjust));
    EXPECT_EQ(program_.menus.shown, c.shownAfter);
    EXPECT_TRUE(camera.empty());
  }
  // Without an edit, B leaves for the parent and keeps the menu on screen.
  HandleKey(program_, Keys().b);
  EXPECT_TRUE(IsCurrent(kMenuMain));
  EXPECT_TRUE(program_.menus.shown);
}

TEST_F(KeyHandlerTest, UpAndDownWrapAndSkipHeadingsAndHiddenItems) {
  struct WalkCase {
    MenuNumber menu;
    int32_t from;
    bool down;
    int32_t to;
  };
  // A step that lands on an item that cannot be selected continues in the same direction, so 3
  // goes past the heading at 4 to 5, and settings item 4 goes past the hidden 5 to 6.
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
    HandleKey(program_, c.down ? Keys().down : Keys().up);
    EXPECT_EQ(Menu(c.menu).selected, c.to);
  }
}

TEST_F(KeyHandlerTest, ArrowsOverTheLivePictureStepModeAndZoomWithoutWrapping) {
  // The smallest sizes leave the camera room to zoom in.
  program_.settings.PhotoSize.current = 0;
  program_.settings.VideoSize.current = 0;
  const platform::KeyList keys = Keys();
  // Photo is the first mode, so Left has nowhere to go and must not wrap to Webcam.
  HandleKey(program_, keys.left);
  EXPECT_EQ(EffectiveIndex(program_.settings.CaptureMode), kModePhoto);
  HandleKey(program_, keys.up);
  HandleKey(program_, keys.up);
  HandleKey(program_, keys.down);
  // Two steps up and one down leave the zoom at index 1.
  EXPECT_EQ(EffectiveIndex(program_.settings.PhotoZoom), 1);

  // Webcam stands twice because the last Right must stay there instead of wrapping to Photo.
  for (const int32_t mode : {kModeVideo, kModeInterval, kModeWebcam, kModeWebcam}) {
    HandleKey(program_, keys.right);
    EXPECT_EQ(EffectiveIndex(program_.settings.CaptureMode), mode);
  }
  // The Main menu's mode entry and the Image menu follow the mode.
  EXPECT_EQ(Label(Menu(kMenuMain).items[kMainMode]), "Webcam");
  // In webcam mode the Image menu edits the video size, not the photo size.
  EXPECT_EQ(Menu(kMenuImage).items[0].setting.load(), &program_.settings.VideoSize);

  HandleKey(program_, keys.down);
  EXPECT_EQ(EffectiveIndex(program_.settings.VideoZoom), 0);
  HandleKey(program_, keys.up);
  EXPECT_EQ(EffectiveIndex(program_.settings.VideoZoom), 1);
  // Video and photo zoom are separate settings, so zooming here leaves the earlier photo zoom
  // alone.
  EXPECT_EQ(EffectiveIndex(program_.settings.PhotoZoom), 1);
  EXPECT_FALSE(program_.menus.shown);
  EXPECT_TRUE(shell.empty());
}

TEST_F(KeyHandlerTest, MainMenuOpensEachSubmenuAndBackReturns) {
  // The mode entry of Main opens the menu of the current mode, so the mode is set and the menus
  // are bound before the walk.
  program_.settings.CaptureMode.current = kModeInterval;
  BindModeMenus(program_.menus);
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
      // Cleared so that the check below shows that opening the menu sets the parent.
      opened.parent = nullptr;
      // A menu left on "Back" has to reopen at the top, or the next Action would leave it at once.
      opened.selected = opened.itemCount - 1;  // left through "Back" last time
      Show(kMenuMain, c.item);
      EXPECT_TRUE(HandleKey(program_, byAction ? Keys().start : Keys().right));
      ASSERT_TRUE(IsCurrent(c.opens));
      EXPECT_EQ(opened.parent.load(), &Menu(kMenuMain));
      EXPECT_EQ(opened.selected, 0);

      opened.selected = opened.itemCount - 1;
      HandleKey(program_, byAction ? Keys().start : Keys().left);
      EXPECT_TRUE(IsCurrent(kMenuMain));
      EXPECT_TRUE(program_.menus.shown);
    }
  }
  // A selection other than "Back" is kept; "Exit" ends the program.
  Menu(kMenuAdjust).selected = 2;
  Show(kMenuMain, kMainAdjust);
  HandleKey(program_, Keys().start);
  EXPECT_EQ(Menu(kMenuAdjust).selected, 2);
  Show(kMenuMain, kMainExit);
  EXPECT_FALSE(HandleKey(program_, Keys().start));
  EXPECT_TRUE(HandleKey(program_, Keys().left)) << "Left on Main opens nothing";
}

TEST_F(KeyHandlerTest, OpenedMenuStartsAtItsFirstSelectableItem) {
  BuildMenus(program_.menus, program_.settings, DeviceProfile{}, true);  // recording the screen: the Image menu's "Size" is hidden
  BindModeMenus(program_.menus);
  // Set to "Back" to force the reset. With "Size" hidden, index 0 cannot be selected, so the reset
  // has to look for the first item that can.
  Menu(kMenuImage).selected = Menu(kMenuImage).itemCount - 1;
  Show(kMenuMain, kMainImage);
  HandleKey(program_, Keys().start);
  ASSERT_TRUE(IsCurrent(kMenuImage));
  EXPECT_EQ(Label(Menu(kMenuImage).items[Menu(kMenuImage).selected]), "Format");
}

TEST_F(KeyHandlerTest, AboutScreenIsClosedByTheNextKeyWithoutShowingTheMenu) {
  Show(kMenuMain, kMainAbout);
  HandleKey(program_, Keys().start);
  EXPECT_EQ(program_.state, CaptureState::kAbout);
  EXPECT_TRUE(IsCurrent(kMenuMain));
  // A would normally hide the menu. Here it is used up by closing the About screen, so the menu
  // remains.
  HandleKey(program_, Keys().a);
  EXPECT_EQ(program_.state, CaptureState::kIdle);
  EXPECT_TRUE(program_.menus.shown) << "the menu under the About screen stays";

  program_.menus.shown = false;
  program_.state = CaptureState::kAbout;
  HandleKey(program_, Keys().b);
  EXPECT_EQ(program_.state, CaptureState::kIdle);
  EXPECT_FALSE(program_.menus.shown);
}

// The handler passes on the selected index and whether it is the video menu. The blank fifth photo
// entry is last in its menu, yet Left must not treat it as "Back".
TEST_F(KeyHandlerTest, ChooseActionMenusHandTheChoiceToTheCaptureActions) {
  program_.state = CaptureState::kChoosing;
  Show(kMenuChooseVideo, 1);
  EXPECT_TRUE(HandleKey(program_, Keys().start));
  Show(kMenuChoosePhoto, 4);
  HandleKey(program_, Keys().left);  // the blank last entry is no "Back"
  EXPECT_TRUE(IsCurrent(kMenuChoosePhoto));
  HandleKey(program_, Keys().b);  // not idle: no way out but a choice
  EXPECT_TRUE(IsCurrent(kMenuChoosePhoto));
  HandleKey(program_, Keys().start);
  EXPECT_EQ(shell, (std::vector<std::string>{"choose video 1", "choose photo 4"}));
  // The stub does not change the state, so this shows that the handler leaves ending the choice to
  // the capture actions.
  EXPECT_EQ(program_.state, CaptureState::kChoosing);
}

TEST_F(KeyHandlerTest, ChangedSettingsReachTheCameraByMenu) {
  struct ApplyCase {
    MenuNumber menu;
    int32_t item;
    bool right;
    std::vector<std::string> camera;
  };
  // A setting's kind decides how it reaches the camera. Brightness is sent while the camera runs:
  // index 4 to 5 gives value 6, 4 to 3 gives 4. Flicker is set between a stop and a new start.
  // Exposure and pixel order go with a restart, and a new sensor also needs Deinit and Init.
  // Settings the camera need not know cause no calls.
  const ApplyCase cases[] = {
      {kMenuAdjust, 0, true, {"SetProperty 5 6"}},
      {kMenuAdjust, 0, false, {"SetProperty 5 4"}},
      {kMenuControl, 0, true, {"End", "SetProperty 1 2", "Begin exposure 2"}},  // Flicker restarts
      {kMenuControl, 5, true, {"End", "Begin exposure 4"}},                     // Preview exposure
      {kMenuSettings, 1, true, {"End", "Deinit", "Init 2", "Begin exposure 2"}},  // Sensor: reopened
      {kMenuSettings, 3, true, {}},                                              // Rotation: labels only
      // Pixel Order: read per frame, and told to the camera at its start (a camera
      // module delivers the order asked)
      {kMenuSettings, 4, true, {"End", "Begin exposure 2"}},
      {kMenuPhoto, 1, true, {}},                                                 // Shutter: read when shot
      {kMenuControl, 1, false, {}},  // Ambience at its first entry: nothing changed, nothing sent
  };
  for (const ApplyCase& c : cases) {
    SCOPED_TRACE(std::string(Menu(c.menu).title) + " item " + std::to_string(c.item));
    // Each case starts from the defaults; the record is cleared afterwards so that just the key's
    // own calls are compared.
    program_.settings.ResetAll();
    camera.clear();
    Show(c.menu, c.item);
    EXPECT_TRUE(HandleKey(program_, c.right ? Keys().right : Keys().left));
    EXPECT_EQ(camera, c.camera);
  }
}

TEST_F(KeyHandlerTest, SettingsMenuCommandsAndDisplaySettings) {
  // Taken before the change, because after it the arrow keys mean other directions.
  const platform::KeyList landscape = Keys();
  Show(kMenuSettings, 2);  // Orientation
  HandleKey(program_, landscape.right);
  EXPECT_EQ(EffectiveIndex(program_.settings.Orientation), 1);
  EXPECT_EQ(Keys().up, platform::DefaultKeyList(platform::KeyListKind::kPortrait).up) << "keys follow the layout";
  const platform::KeyList portrait = Keys();

  // The first Right finds the last entry and does not move, so three key presses give two records.
  Show(kMenuSettings, 0);  // Backlight, at its last entry "Always On"
  HandleKey(program_, portrait.right);
  HandleKey(program_, portrait.left);
  HandleKey(program_, portrait.right);
  EXPECT_EQ(shell, (std::vector<std::string>{"backlight 0", "backlight 1"})) << "an unchanged value is not applied";

  shell.clear();
  Show(kMenuSettings, kSettingsEditConfig);
  EXPECT_FALSE(HandleKey(program_, portrait.start)) << "the program ends to read the edited file at the next start";
  EXPECT_EQ(shell, std::vector<std::string>{"edit Config.txt"});

  Show(kMenuSettings, kSettingsDefineKeys);
  EXPECT_TRUE(HandleKey(program_, portrait.start));
  EXPECT_TRUE(IsCurrent(kMenuDefineKeys));
  // Define Keys was opened from Settings, so that is its parent, and "Back" leads there rather
  // than to Main.
  EXPECT_EQ(Menu(kMenuDefineKeys).parent.load(), &Menu(kMenuSettings));
  Menu(kMenuDefineKeys).selected = Menu(kMenuDefineKeys).itemCount - 1;
  HandleKey(program_, portrait.start);
  EXPECT_TRUE(IsCurrent(kMenuSettings));
}

TEST_F(KeyHandlerTest, ResetAllMenusRestartsEverythingFromTheDefaults) {
  SettingsTable& settings = program_.settings;
  settings.Brightness.current = 7;
  settings.CaptureMode.current = kModeVideo;
  settings.Orientation.current = 3;
  settings.Backlight.current = 0;
  // Menus and keys are first brought in line with the changed settings. Otherwise the checks below
  // could pass on what was left from SetUp.
  BindModeMenus(program_.menus);
  ApplyOrientation(program_);

  Show(kMenuSettings, kSettingsResetAll);
  camera.clear();
  EXPECT_TRUE(HandleKey(program_, Keys().start));
  for (int number = 0; number < SettingsTable::kCount; ++number) {
    EXPECT_EQ(EffectiveIndex(settings.At(number)), settings.At(number).defaultIndex) << number;
  }
  EXPECT_EQ(Label(Menu(kMenuMain).items[kMainMode]), "Photo");
  EXPECT_EQ(Keys().start, platform::DefaultKeyList(platform::KeyListKind::kLandscape).start);
  EXPECT_EQ(Keys().up, platform::DefaultKeyList(platform::KeyListKind::kLandscape).up);
  EXPECT_EQ(shell, std::vector<std::string>{"backlight 1"});
  // Resetting closes the camera completely and opens it again with the default sensor; the effect
  // property is sent before capture begins.
  EXPECT_EQ(camera, (std::vector<std::string>{"End", "Deinit", "Init 1", "SetProperty 10 1", "Begin exposure 2"}));
  EXPECT_TRUE(program_.camera.running());
}

TEST_F(KeyHandlerTest, ImageAspectRelabelsItsSizeList) {
  // A reference, so the item list is read afresh after the key: changing the aspect gives the
  // setting another list while the chosen index stays.
  const Setting& size = program_.settings.PhotoSize;
  ASSERT_NE(size.items.load(), nullptr);
  // Copied into a string so that the comparison does not depend on the old list remaining
  // unchanged.
  const std::string before = size.items.load()[EffectiveIndex(size)].label;
  Show(kMenuImage, 1);  // Aspect: 4:3 → 3:4
  HandleKey(program_, Keys().right);
  const std::string after = size.items.load()[EffectiveIndex(size)].label;
  EXPECT_EQ(before, "640 x 480");
  EXPECT_EQ(after, "352 x 480") << "the upright crop of the same sensor size";
}

TEST_F(KeyHandlerTest, ToggleMenuShowsTheMenuOfTheModeInUse) {
  program_.state = CaptureState::kCapturing;
  ToggleMenu(program_);
  EXPECT_FALSE(program_.menus.shown) << "no menu over a running capture";
  program_.state = CaptureState::kIdle;

  // Left in the Photo menu, the mode changed to Video over the live picture.
  program_.menus.current = &Menu(kMenuPhoto);
  // Cleared to show that ToggleMenu supplies Main as the parent when a menu was never opened from
  // there.
  Menu(kMenuVideo).parent = nullptr;
  program_.settings.CaptureMode.current = kModeVideo;
  ToggleMenu(program_);
  EXPECT_TRUE(program_.menus.shown);
  EXPECT_TRUE(IsCurrent(kMenuVideo));
  EXPECT_EQ(Menu(kMenuVideo).parent.load(), &Menu(kMenuMain)) << "a node without parent goes back to Main";
  ToggleMenu(program_);
  EXPECT_FALSE(program_.menus.shown);
  // Hiding keeps the current menu, so it is there again at the next toggle.
  EXPECT_TRUE(IsCurrent(kMenuVideo));

  program_.menus.current = &Menu(kMenuMain);
  ToggleMenu(program_);
  // Main is the root. If it were given itself as parent, going back from it would lead to itself.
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
  // The exit corner moves clockwise with the layout: top left, top right, bottom right, bottom
  // left. The turn corner lies diagonally opposite. At the left and top edges 31 is still inside a
  // corner and 32 is not; on the right 288 is already outside. Corners work even with the touch
  // screen disabled and take precedence over closing the About screen, but they are off during a
  // capture, where the tap acts as the Action key.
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
    program_.settings.Orientation.current = c.orientation;
    // Loads the keys of the layout under test, as changing the setting's index alone does not.
    ApplyOrientation(program_);
    program_.settings.TouchScreen.current = c.touchScreen;
    program_.state = c.state;
    program_.menus.current = &Menu(kMenuMain);
    program_.menus.shown = false;
    shell.clear();

    const bool result = HandleTap(program_, c.x, c.y, kW, kH);

    // The exit corner is the one tap that ends the program.
    EXPECT_EQ(result, c.expect != Expect::kExit);
    // The turn wraps: Portrait R, 3, goes to (3 + 1) % 4 = 0, Landscape L.
    const int32_t turned = (c.orientation + 1) % 4;
    EXPECT_EQ(EffectiveIndex(program_.settings.Orientation), c.expect == Expect::kTurn ? turned : c.orientation);
    if (c.expect == Expect::kTurn) {
      // Odd orientations are the two portrait layouts.
      const auto kind = turned % 2 == 1 ? platform::KeyListKind::kPortrait : platform::KeyListKind::kLandscape;
      EXPECT_EQ(Keys().start, platform::DefaultKeyList(kind).start);
      // Layouts 0 and 1 use the default list as it is, while 2 and 3 are upside down and have
      // another key as Up. The Action key is the same for both layouts of a kind.
      EXPECT_EQ(Keys().up == platform::DefaultKeyList(kind).up, turned < 2) << "the key list follows the turn";
    }
    EXPECT_EQ(program_.menus.shown, c.expect == Expect::kToggleMenu);
    const CaptureState stateAfter = c.expect == Expect::kCloseAbout ? kIdle : c.state;
    EXPECT_EQ(program_.state, stateAfter);
    const std::vector<std::string> action{"capture action " + std::to_string(Keys().start)};
    // Taps that exit, turn, toggle the menu or do nothing must leave the shell record empty.
    EXPECT_EQ(shell, c.expect == Expect::kAction ? action : std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace vizora
