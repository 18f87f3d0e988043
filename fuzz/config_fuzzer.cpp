// Config.txt and the stored settings list, read from files as at start-up: damaged,
// over-long, binary. Whatever the files hold, the values that come out must be ones
// the program can use: a host and a camera path short and printable, every setting
// index a default or one of its choices, all defaults after a refusal.
#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/config_file.h"
#include "app/settings_store.h"
#include "core/model/settings_table.h"
#include "fuzz/fuzz_check.h"

namespace {

using namespace vizora;

// Above the 1 MiB Config.txt limit and the 254-character list limit.
constexpr size_t kOverLongConfig = (1 << 20) + 1;
constexpr size_t kOverLongList = 300;

// The file holds `text`, made up to `size` bytes with zeros when it is shorter.
void WriteFile(const std::string& path, const std::string& text, size_t size = 0) {
  FILE* file = std::fopen(path.c_str(), "wb");
  FUZZ_CHECK(file != nullptr);
  FUZZ_CHECK(std::fwrite(text.data(), 1, text.size(), file) == text.size());
  if (size > text.size()) FUZZ_CHECK(ftruncate(fileno(file), static_cast<off_t>(size)) == 0);
  FUZZ_CHECK(std::fclose(file) == 0);
}

// An over-long list keeps its fuzzed start and is filled up with more of the same.
std::string Stretched(std::string text, size_t size) {
  if (text.empty()) text = "0,";
  while (text.size() < size) text += text.substr(0, size - text.size());
  return text;
}

bool Printable(std::string_view text) {
  for (unsigned char c : text) {
    if (c <= 32 || c >= 128) return false;
  }
  return true;
}

void CheckConfig(const std::string& text, bool read, const ConfigValues& values) {
  const ConfigValues defaults;
  const std::string_view host(values.webcamHost.data(), strnlen(values.webcamHost.data(), values.webcamHost.size()));
  FUZZ_CHECK(host.size() < values.webcamHost.size());
  FUZZ_CHECK(Printable(host));
  FUZZ_CHECK(values.cameraPath.size() < 100 && Printable(values.cameraPath));
  if (!read) {
    FUZZ_CHECK(std::memcmp(values.webcamHost.data(), defaults.webcamHost.data(), defaults.webcamHost.size()) == 0);
    FUZZ_CHECK(values.cameraPath.empty());
  } else if (text.find("CaptureWindow:") == std::string::npos) {
    FUZZ_CHECK(values.captureWindow.width == 0);
  }
}

void CheckSettings(const SettingsTable& settings, bool applied) {
  for (int i = 0; i < SettingsTable::kCount; ++i) {
    const int32_t current = settings.At(i).current;
    FUZZ_CHECK(current >= -1 && current < std::max(settings.At(i).count.load(), 0));
    if (!applied) FUZZ_CHECK(current == -1);
  }
  // What was taken in is stored again as it was.
  SettingsTable again;
  FUZZ_CHECK(ApplyStoredList(again, FormatStoredList(settings)));
  for (int i = 0; i < SettingsTable::kCount; ++i) FUZZ_CHECK(again.At(i).current == settings.At(i).current);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A configuration folder of this run's own, where start-up looks for both files.
  // Memory-backed where the machine has it: every input writes both files.
  std::string folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  folder += "/vizora-fuzz-XXXXXX";
  FUZZ_CHECK(mkdtemp(folder.data()) != nullptr);
  setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
  FUZZ_CHECK(mkdir(ConfigFolder().c_str(), 0700) == 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const bool overLongConfig = input.ConsumeBool();
  const bool overLongList = input.ConsumeBool();
  const bool screenRecording = input.ConsumeBool();
  std::string config = input.ConsumeRandomLengthString(4096);
  std::string list = input.ConsumeRemainingBytesAsString();
  if (overLongList) list = Stretched(list, kOverLongList);

  WriteFile(ConfigFilePath(), config, overLongConfig ? kOverLongConfig : 0);
  ConfigValues values;
  const bool read = ReadConfigFile(values, ConfigFilePath());
  if (overLongConfig) FUZZ_CHECK(!read);
  CheckConfig(config, read, values);

  const char* key = ProductKey(screenRecording);
  WriteFile(SettingsStorePath(key), list);
  SettingsTable settings;
  const bool applied = LoadSettings(settings, key);
  if (overLongList) FUZZ_CHECK(!applied);
  CheckSettings(settings, applied);
  return 0;
}
