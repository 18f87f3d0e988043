#pragma once
// The real program run like a user runs it: started in a temporary home, driven with
// keys and taps sent by xdotool, and read back from its window.

#include "tests/app/window_text.h"

#include <memory>
#include <string>
#include <vector>

#include "tests/app/program_runner.h"

namespace vizora::testing {

inline constexpr uint16_t kTextGreen = 0x07E0;
inline constexpr uint16_t kTextPink = 0xF99F;
inline constexpr uint16_t kTextBlue = 0x001F;
inline constexpr uint16_t kTextYellow = 0xFFE0;

class DrivenProgram : public OnXDisplay {
 protected:
  void SetUp() override;

  // Starts VIZORA_PROGRAM and waits for its window.
  void Start(const std::vector<std::string>& arguments = {}, const std::vector<std::string>& environment = {});
  // The exit code once it ended, or -1.
  int WaitForExit(int timeoutMs = 10000);
  void Close();

  void Keys(const std::vector<std::string>& keys);
  void Tap(int x, int y);
  // Waits until text line `line` shows `text` in `colour` (or, with shown false, no
  // longer does); the last picture.
  WindowPicture WaitForText(int line, uint16_t colour, const std::string& text, bool shown = true,
                            int timeoutMs = 10000);
  bool Shows(const WindowPicture& picture, int line, uint16_t colour, const std::string& text) const;
  // Keeps a picture in the temporary home, for a person to look at when a test fails.
  void Save(const WindowPicture& picture, const std::string& name);

  // The settings list the program finds at its next start: every entry -1 (default)
  // but the given (entry number, index) pairs.
  void StoreSettings(const std::vector<std::pair<int, int>>& entries, const std::string& product = "Vizora");

  FontReader font_;
  TemporaryFolder home_;
  std::unique_ptr<ProgramRun> program_;
  Window window_ = 0;
};

}  // namespace vizora::testing
