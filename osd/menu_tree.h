#pragma once
// The menus drawn over the live picture: twelve fixed nodes, each a title and a table
// of items; an item edits one setting or is a command. The tree is built once at
// start-up; afterwards only the selection, the parents, the edit marks, the mode
// entry's label and the Image menu's bindings change.
//
// The user-interface thread changes the tree while the capture thread draws it, so
// every field that changes after start-up is atomic: a frame may show a node in the
// middle of a change, never a torn value.

#include <array>
#include <atomic>
#include <cstdint>

#include "core/model/setting.h"

namespace vizora {

struct DeviceProfile;
struct SettingsTable;
struct TextContext;

struct MenuItem {
  // Null hides the item; a label starting with `~` is a heading: shown, never selected.
  std::atomic<const char*> label{nullptr};
  std::atomic<Setting*> setting{nullptr};  // null: a command or a submenu
};

struct MenuNode {
  const char* title = "";
  MenuItem* items = nullptr;
  int32_t itemCount = 0;
  std::atomic<int32_t> selected{0};
  int32_t valueColumn = 0;  // longest label among the items with a setting
  std::atomic<MenuNode*> parent{nullptr};
  // -1 while browsing; while a value list is open, the index the setting had when
  // the edit began, so that cancelling can put it back.
  std::atomic<int32_t> editMark{-1};
};

// The menus by the numbers the program knows them by.
enum MenuNumber : int32_t {
  kMenuSettings = 0,
  kMenuImage = 1,
  kMenuMain = 2,
  kMenuAdjust = 3,
  kMenuControl = 4,
  kMenuChooseVideo = 5,
  kMenuChoosePhoto = 6,
  kMenuPhoto = 7,
  kMenuVideo = 8,
  kMenuWebcam = 9,
  kMenuInterval = 10,
  kMenuDefineKeys = 11,
  kMenuCount = 12,
};

// Items of the Main and Settings menus that the key handler acts on by position.
enum MainMenuItem : int32_t { kMainSettings = 0, kMainImage, kMainMode, kMainAdjust, kMainControl, kMainAbout, kMainExit };
enum SettingsMenuItem : int32_t { kSettingsEditConfig = 6, kSettingsDefineKeys = 7, kSettingsResetAll = 8 };

struct MenuTree {
  static constexpr int32_t kMaxItems = 12;

  std::array<MenuNode, kMenuCount> nodes;
  // Each node's item table (the Define Keys menu is the longest).
  std::array<std::array<MenuItem, kMaxItems>, kMenuCount> itemTables;
  // The node on show or last shown; null only before start-up has built the menus.
  std::atomic<MenuNode*> current{nullptr};
  std::atomic<bool> shown{false};
  // The settings the items edit; set when the menus are built.
  SettingsTable* settings = nullptr;

  MenuNode& operator[](MenuNumber number) { return nodes[static_cast<size_t>(number)]; }
  bool Is(const MenuNode* node, MenuNumber number) const { return node == &nodes[static_cast<size_t>(number)]; }
  // The number of a node of this tree, or -1.
  int32_t NumberOf(const MenuNode* node) const;
};

bool IsVisible(const MenuItem& item);
void InitMenu(MenuNode& node, MenuItem* items, int32_t itemCount);
// Move the selection to the next or previous visible item, wrapping around.
void NextVisibleItem(MenuNode& node);
void PreviousVisibleItem(MenuNode& node);

// The menu of the current capture mode (Photo, Video, Interval or Webcam), or null.
MenuNode* ModeMenu(MenuTree& tree);
// Names the Main menu's mode entry after the mode menu and binds the Image menu to
// the photo or the video settings.
void BindModeMenus(MenuTree& tree);
// Fills all twelve menus with their items, bound to `settings` (which must outlive
// the tree), hides what this device and mode lack and picks the Adjust variant; the
// selection of each starts at its first visible item.
void BuildMenus(MenuTree& tree, SettingsTable& settings, const DeviceProfile& device, bool screenRecording);

// The text of a setting's entry: its label, or for a numeric range the number.
// `buffer` holds the digits when needed; the result points at the label or the buffer.
const char* ValueText(const Setting& setting, int32_t index, char (&buffer)[16]);
// Draws a node of the tree, or the value list of its selected item while it is
// edited. `conversionMs` is shown while a screen mode is edited.
void DrawMenu(TextContext& text, const MenuTree& tree, const MenuNode& node, uint32_t conversionMs);

}  // namespace vizora
