/*
 * Turns constant menu definitions into a tree of live menus and draws one of them as lines of
 * text. BuildMenus copies the definitions into the tree's own tables, clears the labels of items
 * that do not apply, and then measures the menus and picks their first selections. BindModeMenus
 * works on the built tables, redirecting the Image items and renaming the mode entry for the
 * current capture mode. DrawMenu shows either the items or, during an edit, the values of the
 * selected setting.
 */
#include "osd/menu_tree.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "core/model/device_profile.h"
#include "core/model/settings_table.h"
#include "osd/text_context.h"

namespace vizora {

namespace {

constexpr uint32_t kTitleColour = 0x07E0;     // green: titles and headings
constexpr uint32_t kSelectedColour = 0xF99F;  // pink: the selected item or value
constexpr uint32_t kItemColour = 0xFFFF;      // white: the other items
constexpr uint32_t kValueColour = 0xFFF0;     // pale yellow: values of the other items

using SettingMember = Setting SettingsTable::*;

// A member pointer names a setting without needing a settings table, so the definitions can be
// constants; Fill joins it to the real table.
struct ItemDefinition {
  const char* label;
  SettingMember setting;  // null: a command or a submenu
};

struct MenuDefinition {
  const char* title;
  // The list refers to an array that it does not own. For the namespace-scope constants below that
  // array lives as long as the definition; a definition copied out of a function would be left
  // pointing at a dead one.
  std::initializer_list<ItemDefinition> items;
};

using S = SettingsTable;

// The Image menu starts bound to the photo settings; BindModeMenus rebinds it.
const MenuDefinition kSettingsMenu{"Settings",
                                   {{"Backlight", &S::Backlight},
                                    {"Sensor", &S::Sensor},
                                    {"Orientation", &S::Orientation},
                                    {"Rotation", &S::Rotation},
                                    {"Pixel Order", &S::PixelOrder},
                                    {"Capt.Method", &S::ScreenCaptureMethod},
                                    {"Edit Config.txt", nullptr},
                                    {"Define Keys", nullptr},
                                    {"Reset All Menus", nullptr},
                                    {"Back", nullptr}}};
const MenuDefinition kImageMenu{"Image",
                                {{"Size", &S::PhotoSize},
                                 {"Aspect", &S::PhotoAspect},
                                 {"Format", &S::PhotoFormat},
                                 {"Quality", &S::PhotoQuality},
                                 {"Screen", &S::PhotoScreen},
                                 {"Back", nullptr}}};
// The order must agree with MainMenuItem, as that of the Settings menu must with SettingsMenuItem,
// because items are found by position.
const MenuDefinition kMainMenu{"Main",
                               {{"Settings", nullptr},
                                {"Image", nullptr},
                                {"Photo", nullptr},  // the mode entry, named by BindModeMenus
                                {"Adjust", nullptr},
                                {"Control", nullptr},
                                {"About", nullptr},
                                {"Exit", nullptr}}};
const MenuDefinition kAdjustMenu{"Adjust",
                                 {{"Brightness", &S::Brightness},
                                  {"Contrast", &S::Contrast},
                                  {"Saturation", &S::Saturation},
                                  {"Hue", &S::Hue},
                                  {"Sharpness", &S::Sharpness},
                                  {"Back", nullptr}}};
// Cameras of models 9 and 10 have a gamma control instead of contrast and sharpness.
const MenuDefinition kAdjustGammaMenu{"Adjust",
                                      {{"Brightness", &S::Brightness},
                                       {"Gamma", &S::Gamma},
                                       {"Saturation", &S::Saturation},
                                       {"Hue", &S::Hue},
                                       {"Back", nullptr}}};
// Stepping forward from Night Mode at 3 skips the heading at 4 and lands on Preview at 5.
const MenuDefinition kControlMenu{"Control",
                                  {{"Flicker", &S::Flicker},
                                   {"Ambience", &S::Ambience},
                                   {"Effect", &S::Effect},
                                   {"Night Mode", &S::NightMode},
                                   {"~Exposure", nullptr},
                                   {"Preview", &S::PreviewExposure},
                                   {"Snapshort", &S::SnapshotExposure},
                                   {"Back", nullptr}}};
// The blank entries are selectable and do nothing, keeping the destructive choice
// away from the others.
const MenuDefinition kChooseVideoMenu{"Choose action",
                                      {{"Continue record", nullptr},
                                       {"Save movie", nullptr},
                                       {"View in Album", nullptr},
                                       {"", nullptr},
                                       {"Don't save movie", nullptr},
                                       {"", nullptr}}};
// An empty label is not null and does not start with `~`, so IsVisible accepts the blank entries
// and the selection stops on them.
const MenuDefinition kChoosePhotoMenu{"Choose action",
                                      {{"Save Photo", nullptr},
                                       {"View in Album", nullptr},
                                       {"", nullptr},
                                       {"Don't save photo", nullptr},
                                       {"", nullptr}}};
// WYSIWYG and Flashlight are hidden by their positions, 2 and 3, here and in the Interval menu.
// Moving an item in either menu means changing kHiddenWhenRecordingScreen too.
const MenuDefinition kPhotoMenu{"Photo",
                                {{"Save To", &S::PhotoSaveTo},
                                 {"Shutter", &S::ShutterSound},
                                 {"WYSIWYG", &S::Wysiwyg},
                                 {"Flashlight", &S::Flashlight},
                                 {"Back", nullptr}}};
// Max FPS edits the same setting as in the Webcam menu, but kHiddenWithCamera removes it from that
// menu alone.
const MenuDefinition kVideoMenu{"Video",
                                {{"Save To", &S::VideoSaveTo},
                                 {"Sound", &S::VideoSound},
                                 {"Max FPS", &S::MaxFps},
                                 {"Back", nullptr}}};
const MenuDefinition kWebcamMenu{"Webcam", {{"Server", &S::WebcamServer}, {"Max FPS", &S::MaxFps}, {"Back", nullptr}}};
const MenuDefinition kIntervalMenu{"Interval",
                                   {{"Save To", &S::PhotoSaveTo},
                                    {"Shutter", &S::ShutterSound},
                                    {"WYSIWYG", &S::Wysiwyg},
                                    {"Flashlight", &S::Flashlight},
                                    {"Delay", &S::IntervalDelay},
                                    {"Accumulate", &S::Accumulate},
                                    {"Back", nullptr}}};
// These twelve items fill a table of kMaxItems exactly. Fill does not check the bound, so a
// thirteenth item needs a larger kMaxItems.
const MenuDefinition kDefineKeysMenu{"Define Keys",
                                     {{"Minimize", &S::KeyMinimize},
                                      {"Sleep", &S::KeySleep},
                                      {"Exit", &S::KeyExit},
                                      {"Snapshort", &S::KeySnapshot},
                                      {"Menu Prev", &S::KeyMenuPrev},
                                      {"Brightness+", &S::KeyBrightnessUp},
                                      {"Brightness-", &S::KeyBrightnessDown},
                                      {"Exposre", &S::KeyExposure},
                                      {"Night Mode", &S::KeyNightMode},
                                      {"Wysiwyg", &S::KeyWysiwyg},
                                      {"TouchScreen", &S::TouchScreen},
                                      {"Back", nullptr}}};

// The items that a mode or device lacks, by menu and position.
struct HiddenItem {
  MenuNumber menu;
  // Counted from 0 in the full definition; hiding an item does not shift the ones after it.
  int32_t item;
};
constexpr HiddenItem kHiddenWhenRecordingScreen[] = {
    {kMenuSettings, 1}, {kMenuSettings, 4},                    // Sensor, Pixel Order
    {kMenuImage, 0},    {kMenuImage, 1},    {kMenuImage, 4},   // Size, Aspect, Screen
    {kMenuPhoto, 2},    {kMenuPhoto, 3},                       // WYSIWYG, Flashlight
    {kMenuInterval, 2}, {kMenuInterval, 3}, {kMenuInterval, 4},  // WYSIWYG, Flashlight, Delay
    {kMenuMain, kMainAdjust}, {kMenuMain, kMainControl},
};
constexpr HiddenItem kHiddenWithCamera[] = {{kMenuSettings, 5}, {kMenuWebcam, 1}};  // Capt.Method, Max FPS
constexpr HiddenItem kHiddenWithoutTouchScreen[] = {{kMenuDefineKeys, 10}};        // TouchScreen

// The Image menu's items and the settings they edit in the still and the moving modes.
struct ModeBinding {
  SettingMember still;
  SettingMember moving;
};
// Row n is applied to item n of the Image menu, so both must keep the same order. Back comes after
// the bound items and is left untouched.
constexpr ModeBinding kImageBindings[] = {{&S::PhotoSize, &S::VideoSize},
                                          {&S::PhotoAspect, &S::VideoAspect},
                                          {&S::PhotoFormat, &S::VideoFormat},
                                          {&S::PhotoQuality, &S::VideoQuality},
                                          {&S::PhotoScreen, &S::VideoScreen}};

// Needs tree.settings to be set, since it is dereferenced for every menu. The node points into the
// tree's own table, and the labels and title still point at the constant strings, so nothing is
// allocated.
void Fill(MenuTree& tree, MenuNumber number, const MenuDefinition& definition) {
  MenuNode& node = tree[number];
  auto& table = tree.itemTables[static_cast<size_t>(number)];
  SettingsTable& settings = *tree.settings;
  int32_t count = 0;
  for (const ItemDefinition& item : definition.items) {
    table[static_cast<size_t>(count)].label = item.label;
    // Applying a null member pointer would be undefined, so commands get a null setting
    // explicitly.
    table[static_cast<size_t>(count)].setting = item.setting != nullptr ? &(settings.*item.setting) : nullptr;
    ++count;
  }
  node.title = definition.title;
  node.items = table.data();
  node.itemCount = count;
}

template <size_t N>
void Hide(MenuTree& tree, const HiddenItem (&items)[N]) {
  // Clearing the label alone keeps the item in its slot, so fixed positions such as kMainExit = 6
  // stay right when Adjust and Control are hidden.
  for (const HiddenItem& hidden : items) tree[hidden.menu].items[hidden.item].label = nullptr;
}

// Moves from `from` by `direction` (+1 or -1) to the nearest visible item, wrapping.
int32_t VisibleFrom(const MenuNode& node, int32_t from, int32_t direction) {
  const int32_t count = node.itemCount;
  if (count <= 0) return 0;
  int32_t index = from;
  // At most one full round, whose last step is back at the start. A menu with nothing selectable
  // therefore ends the loop and keeps its selection.
  for (int32_t tries = 0; tries < count; ++tries) {
    // The remainder of a negative number is negative in C++, hence the added count: with 5 items,
    // stepping back from 0 gives -1, then -1 + 5 = 4.
    index = ((index + direction) % count + count) % count;
    if (IsVisible(node.items[index])) return index;
  }
  return from;
}

void StartLine(TextContext& text, int32_t line) {
  text.column = 0;
  text.line = line;
}

// The value list of the edited setting, scrolled so that its current value shows.
void DrawValueList(TextContext& text, const Setting& setting) {
  const int32_t current = EffectiveIndex(setting);
  const int32_t count = setting.count;
  char digits[16];
  for (int32_t index = std::max(0, current - (static_cast<int32_t>(text.lines) - 2)); index < count; ++index) {
    const bool isCurrent = index == current;
    text.colour = isCurrent ? kSelectedColour : kValueColour;
    DrawText(text, isCurrent ? ">" : " ");
    // The digits buffer is reused for the next row, so each text has to be drawn before ValueText
    // is called again.
    DrawText(text, ValueText(setting, index, digits));
    StartLine(text, text.line + 1);
  }
}

void DrawItems(TextContext& text, const MenuNode& node) {
  // Read once, so a selection that moves during drawing cannot mark two rows of this frame.
  const int32_t selected = node.selected;
  char digits[16];
  for (int32_t index = 0; index < node.itemCount; ++index) {
    const MenuItem& item = node.items[index];
    const char* label = item.label;
    // Skipped before StartLine, so a hidden item leaves no empty line and the items below move up.
    if (label == nullptr) continue;
    const bool isSelected = index == selected;
    text.colour = isSelected ? kSelectedColour : label[0] == '~' ? kTitleColour : kItemColour;
    DrawText(text, isSelected ? ">" : " ");
    DrawText(text, label);
    if (const Setting* setting = item.setting; setting != nullptr) {
      // The marker takes column 0, which shifts the labels by one: the 10 letters of "Night Mode"
      // put the colon in column 11.
      text.column = node.valueColumn + 1;
      DrawText(text, ":");
      // Changed after the colon is drawn, so the colon keeps the label's colour and a selected
      // item's value stays in the selection colour.
      if (!isSelected) text.colour = kValueColour;
      DrawText(text, ValueText(*setting, EffectiveIndex(*setting), digits));
    }
    StartLine(text, text.line + 1);
  }
}

}  // namespace

// Addresses are compared one by one, so a null pointer or a node from elsewhere simply matches
// nothing; subtracting pointers would be undefined for those.
int32_t MenuTree::NumberOf(const MenuNode* node) const {
  for (size_t number = 0; number < nodes.size(); ++number) {
    if (node == &nodes[number]) return static_cast<int32_t>(number);
  }
  return -1;
}

bool IsVisible(const MenuItem& item) {
  // Loaded once, so the null test and the character test look at the same string even if the label
  // changes between them. Headings count as not visible here, although DrawItems draws them.
  const char* label = item.label;
  return label != nullptr && label[0] != '~';
}

void InitMenu(MenuNode& node, MenuItem* items, int32_t itemCount) {
  node.items = items;
  node.itemCount = itemCount;
  node.valueColumn = 0;
  for (int32_t index = 0; index < itemCount; ++index) {
    const char* label = items[index].label;
    // Commands have no value, so their length does not matter: the 15 letters of "Edit Config.txt"
    // leave the Settings column at 11, the length of "Orientation". Hidden items have no label to
    // measure.
    if (label != nullptr && items[index].setting.load() != nullptr) {
      node.valueColumn = std::max(node.valueColumn, static_cast<int32_t>(std::strlen(label)));
    }
  }
  node.editMark = -1;
  node.parent = nullptr;
  // The search starts from the last item and steps forward, so the first item is tried first.
  node.selected = itemCount > 0 ? VisibleFrom(node, itemCount - 1, +1) : 0;
}

// Loading, searching and storing are separate steps, so the selection must be moved from one
// thread at a time.
void NextVisibleItem(MenuNode& node) { node.selected = VisibleFrom(node, node.selected, +1); }

void PreviousVisibleItem(MenuNode& node) { node.selected = VisibleFrom(node, node.selected, -1); }

MenuNode* ModeMenu(MenuTree& tree) {
  // The settings are null until BuildMenus has run, so an early call gets null rather than a node
  // without items.
  if (tree.settings == nullptr) return nullptr;
  switch (Value(tree.settings->CaptureMode)) {
    case kModePhoto: return &tree[kMenuPhoto];
    case kModeVideo: return &tree[kMenuVideo];
    case kModeInterval: return &tree[kMenuInterval];
    case kModeWebcam: return &tree[kMenuWebcam];
    default: return nullptr;
  }
}

void BindModeMenus(MenuTree& tree) {
  if (const MenuNode* modeMenu = ModeMenu(tree); modeMenu != nullptr) {
    // A mode without a menu leaves the previous name in place. The entry has no setting, so a
    // longer name does not affect the value column measured earlier.
    tree[kMenuMain].items[kMainMode].label = modeMenu->title;
  }
  if (tree.settings == nullptr) return;
  SettingsTable& settings = *tree.settings;
  const bool still = settings.IsStillMode();
  MenuItem* image = tree[kMenuImage].items;
  for (size_t index = 0; index < std::size(kImageBindings); ++index) {
    const ModeBinding& binding = kImageBindings[index];
    // The label is not touched, so items hidden for screen recording stay hidden and the value
    // column stays right.
    image[index].setting = &(settings.*(still ? binding.still : binding.moving));
  }
}

void BuildMenus(MenuTree& tree, SettingsTable& settings, const DeviceProfile& device, bool screenRecording) {
  // Set before the first Fill, which reads it. The Image items start on the photo settings and the
  // mode entry as Photo, so BindModeMenus has to follow for other modes.
  tree.settings = &settings;
  Fill(tree, kMenuSettings, kSettingsMenu);
  Fill(tree, kMenuImage, kImageMenu);
  Fill(tree, kMenuMain, kMainMenu);
  const bool gammaCamera = device.camera().ranges == PropertyRanges::kGammaCamera;
  Fill(tree, kMenuAdjust, gammaCamera ? kAdjustGammaMenu : kAdjustMenu);
  Fill(tree, kMenuControl, kControlMenu);
  Fill(tree, kMenuChooseVideo, kChooseVideoMenu);
  Fill(tree, kMenuChoosePhoto, kChoosePhotoMenu);
  Fill(tree, kMenuPhoto, kPhotoMenu);
  Fill(tree, kMenuVideo, kVideoMenu);
  Fill(tree, kMenuWebcam, kWebcamMenu);
  Fill(tree, kMenuInterval, kIntervalMenu);
  Fill(tree, kMenuDefineKeys, kDefineKeysMenu);
  // Hidden before the menus are measured, so a hidden label neither widens the
  // value column nor becomes the selection.
  if (screenRecording) {
    Hide(tree, kHiddenWhenRecordingScreen);
  } else {
    Hide(tree, kHiddenWithCamera);
  }
  if (device.smartphone) Hide(tree, kHiddenWithoutTouchScreen);
  // The loop visits every node, so each menu must have been filled above. It also clears the
  // parents and edit marks.
  for (MenuNode& node : tree.nodes) InitMenu(node, node.items, node.itemCount);
}

const char* ValueText(const Setting& setting, int32_t index, char (&buffer)[16]) {
  if (const SettingItem* items = setting.items; items != nullptr) {
    // An index outside the labels gives an empty text instead of reading past the table.
    return index >= 0 && index < setting.count ? items[index].label : "";
  }
  // With base 10 and step 5, index 3 gives 25. A 32-bit number needs at most 11 characters and the
  // terminator, which fits in 16. Unlike the labels, the index is not checked against the count
  // here.
  std::snprintf(buffer, sizeof buffer, "%d", setting.base + index * setting.step);
  return buffer;
}

void DrawMenu(TextContext& text, const MenuTree& tree, const MenuNode& node, uint32_t conversionMs) {
  const int32_t editMark = node.editMark;
  const int32_t selected = node.selected;
  const Setting* edited = nullptr;
  // Loaded once and tested for null below, so an edit mark on an item without a setting falls back
  // to the ordinary list.
  if (editMark >= 0 && selected >= 0 && selected < node.itemCount) edited = node.items[selected].setting;

  text.colour = kTitleColour;
  // Starts in column 1 to line up with the labels, which follow the marker in column 0.
  text.column = 1;
  text.line = 0;
  if (edited == nullptr) {
    DrawText(text, node.title);
    StartLine(text, 1);
    DrawItems(text, node);
    return;
  }
  const char* label = node.items[selected].label;
  DrawText(text, label != nullptr ? label : "");
  const SettingsTable* settings = tree.settings;
  const Setting* screenSetting =
      settings == nullptr ? nullptr : settings->IsStillMode() ? &settings->PhotoScreen : &settings->VideoScreen;
  // The comparison is by address, so it holds for whichever screen setting the mode has bound.
  // Without settings the right side is null and cannot match, as edited is not null here.
  if (edited == screenSetting) {
    // How long the chosen drawing mode takes, so the user can pick a fast one.
    char time[24];
    std::snprintf(time, sizeof time, " %ums", conversionMs);
    DrawText(text, time);
  }
  StartLine(text, 1);
  DrawValueList(text, *edited);
}

}  // namespace vizora
