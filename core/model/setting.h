#pragma once
// One user choice: a list of labelled values, or an arithmetic range.
//
// The user-interface thread edits settings while the capture thread reads them for
// every frame, so each field is atomic: a reader always sees a whole value, never a
// half-written one.

#include <atomic>
#include <cstdint>

namespace vizora {

struct SettingItem {
  const char* label;
  int32_t value;
};

struct Setting {
  // current < 0 means "use defaultIndex"; the program itself only ever stores -1.
  std::atomic<int32_t> current{-1};
  std::atomic<int32_t> defaultIndex{0};
  std::atomic<int32_t> count{0};
  std::atomic<const SettingItem*> items{nullptr};  // null: base + index * step
  std::atomic<int32_t> base{0};
  std::atomic<int32_t> step{0};

  Setting() = default;
  template <typename ItemTable>
  Setting(const ItemTable& table, int32_t defaultChoice)
      : defaultIndex(defaultChoice), count(static_cast<int32_t>(std::size(table))), items(std::data(table)) {}
  Setting(const Setting&) = delete;
  Setting& operator=(const Setting&) = delete;
};

int32_t EffectiveIndex(const Setting& setting);
int32_t Value(const Setting& setting);
// Moves the index by delta, clamping at both ends (never wrapping); delta 0 returns
// to the default. True when the effective index changed.
bool Step(Setting& setting, int32_t delta);
// Index 0 becomes 1, anything else 0; nothing changes on a list shorter than two.
void Toggle(Setting& setting);

// Replaces the choices of a record filled at start-up (its current index is kept).
void SetChoices(Setting& setting, const SettingItem* items, int32_t count, int32_t defaultIndex);
template <typename ItemTable>
void SetChoices(Setting& setting, const ItemTable& table, int32_t defaultIndex) {
  SetChoices(setting, std::data(table), static_cast<int32_t>(std::size(table)), defaultIndex);
}
void SetRange(Setting& setting, int32_t count, int32_t base, int32_t step, int32_t defaultIndex);

}  // namespace vizora
