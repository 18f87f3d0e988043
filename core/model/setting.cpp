#include "core/model/setting.h"

namespace vizora {

int32_t EffectiveIndex(const Setting& setting) {
  const int32_t current = setting.current;
  return current >= 0 ? current : setting.defaultIndex.load();
}

int32_t Value(const Setting& setting) {
  const int32_t index = EffectiveIndex(setting);
  if (const SettingItem* items = setting.items) {
    // The list can be rebuilt while another thread reads it (a camera reopening
    // with fewer sizes); an index past its end reads as 0 rather than past memory.
    if (index < 0 || index >= setting.count) return 0;
    return items[index].value;
  }
  return setting.base + index * setting.step;
}

bool Step(Setting& setting, int32_t delta) {
  const int32_t old = EffectiveIndex(setting);
  if (delta == 0) {
    setting.current = -1;
  } else {
    int32_t next = old + delta;
    if (next < 0) next = 0;
    const int32_t count = setting.count;
    if (next >= count) next = count - 1;  // with no choices at all this leaves -1
    setting.current = next;
  }
  return old != EffectiveIndex(setting);
}

void Toggle(Setting& setting) {
  const int32_t next = EffectiveIndex(setting) == 0 ? 1 : 0;
  if (next < setting.count) setting.current = next;
}

void SetChoices(Setting& setting, const SettingItem* items, int32_t count, int32_t defaultIndex) {
  setting.items = items;
  setting.count = count;
  setting.defaultIndex = defaultIndex;
}

void SetRange(Setting& setting, int32_t count, int32_t base, int32_t step, int32_t defaultIndex) {
  setting.items = nullptr;
  setting.base = base;
  setting.step = step;
  setting.count = count;
  setting.defaultIndex = defaultIndex;
}

}  // namespace vizora
