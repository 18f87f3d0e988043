// The real program driven like a user drives it, with keys and taps sent by xdotool:
// the menu walk that turns the layout, the About screen, the two corner taps, and the
// settings that come back at the next start.

#include "tests/app/window_text.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/app/program_runner.h"

namespace vizora {
namespace {

using testing::TextLine;
using testing::WindowPicture;

constexpr uint16_t kGreen = 0x07E0;
constexpr uint16_t kPink = 0xF99F;
constexpr uint16_t kBlue = 0x001F;

std::string ReadFile(const std::string& path) {
  std::stringstream text;
  text << std::ifstream(path).rdbuf();
  return text.str();
}

std::vector<std::string> StoredEntries(const std::string& path) {
  std::vector<std::string> entries;
  std::stringstream list(ReadFile(path));
  for (std::string entry; std::getline(list, entry, ',');) entries.push_back(entry);
  return entries;
}

class MenusAndInput : public testing::OnXDisplay {
 protected:
  void SetUp() override {
    OnXDisplay::SetUp();
    if (testing::Xdotool({"version"}) != 0) GTEST_SKIP() << "needs xdotool (./test.sh installs it)";
  }

  void Start(const std::vector<std::string>& arguments = {}) {
    vizora_ = std::make_unique<testing::ProgramRun>(VIZORA_PROGRAM, arguments, home_.path());
    ASSERT_TRUE(vizora_->started());
    for (int waited = 0; waited < 20000 && window_ == 0; waited += 50) {
      window_ = testing::FindWindow(x_, "Vizora", vizora_->pid());
      if (window_ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_NE(window_, 0u) << "no Vizora window appeared";
  }
  int WaitForExit() {
    const int code = vizora_->WaitForExit(10000).value_or(-1);
    window_ = 0;
    return code;
  }

  void Keys(const std::vector<std::string>& keys) {
    std::vector<std::string> arguments = {"windowfocus", "--sync", std::to_string(window_), "key", "--delay", "60"};
    arguments.insert(arguments.end(), keys.begin(), keys.end());
    ASSERT_EQ(testing::Xdotool(arguments), 0);
  }
  // The server handles the move before the click; no waiting for the move, which never
  // comes when the pointer already is there.
  void Tap(int x, int y) {
    ASSERT_EQ(testing::Xdotool({"mousemove", "--window", std::to_string(window_), std::to_string(x),
                                std::to_string(y), "click", "1"}),
              0);
  }

  // Waits until text line `line` shows `text` in `colour` (or, with shown false, no longer does).
  WindowPicture WaitForText(int line, uint16_t colour, const std::string& text, bool shown = true) {
    return testing::WaitForPicture(x_, window_, [&](const WindowPicture& picture) {
      return (TextLine(font_, picture, line, colour).find(text) != std::string::npos) == shown;
    });
  }
  void Save(const WindowPicture& picture, const std::string& name) {
    testing::WritePpm(home_.path() + "/" + name + ".ppm", picture.pixels, picture.width, picture.height);
  }

  testing::FontReader font_;
  testing::TemporaryFolder home_;
  std::unique_ptr<testing::ProgramRun> vizora_;
  Window window_ = 0;
};

TEST_F(MenusAndInput, MenuWalkCornerTapsAndTheSettingsOfTheNextStart) {
  Start();
  WindowPicture picture = WaitForText(0, kGreen, " Photo >");
  ASSERT_EQ(picture.width, 640) << "starts in Landscape L";

  // Tab opens the Main menu; Action opens Settings; two steps down is Orientation.
  Keys({"Tab"});
  picture = WaitForText(0, kGreen, " Main");
  EXPECT_NE(TextLine(font_, picture, 1, kPink).find(">Settings"), std::string::npos);
  Keys({"Return", "Down", "Down"});
  picture = WaitForText(3, kPink, ">Orientation:Landscape L");
  Save(picture, "landscape");
  EXPECT_NE(TextLine(font_, picture, 0, kGreen).find(" Settings"), std::string::npos);

  // Right changes it at once: the window turns and the text reads upright in it.
  Keys({"Right"});
  picture = WaitForText(3, kPink, ">Orientation:Portrait");
  Save(picture, "portrait");
  EXPECT_EQ(picture.width, 480);
  EXPECT_EQ(picture.height, 640);
  EXPECT_NE(TextLine(font_, picture, 0, kGreen).find(" Settings"), std::string::npos);

  // Back to Main, down to About; a tap closes it and the menu is back.
  Keys({"BackSpace"});
  WaitForText(0, kGreen, " Main");
  Keys({"Down", "Down", "Down", "Down", "Down", "Return"});
  picture = WaitForText(1, kBlue, "Marvane Vizora");
  ASSERT_NE(TextLine(font_, picture, 1, kBlue).find("Marvane Vizora"), std::string::npos);
  Tap(240, 320);
  picture = WaitForText(0, kGreen, " Main");
  EXPECT_EQ(TextLine(font_, picture, 1, kBlue).find("Marvane"), std::string::npos);
  Keys({"Tab"});
  WaitForText(0, kGreen, " Photo >");

  // The turn mark's corner (bottom left as the user sees it) turns to Landscape R.
  Tap(5, 635);
  picture = testing::WaitForPicture(x_, window_, [](const WindowPicture& p) { return p.width == 640; });
  ASSERT_EQ(picture.width, 640);
  picture = WaitForText(0, kGreen, " Photo >");
  Save(picture, "landscape-r");

  // The exit mark's corner (top right as the user sees it) ends the program.
  Tap(635, 5);
  EXPECT_EQ(WaitForExit(), 0);
  const std::string store = home_.path() + "/.config/vizora/Vizora.settings";
  const std::vector<std::string> entries = StoredEntries(store);
  ASSERT_EQ(entries.size(), 52u) << ReadFile(store);
  EXPECT_EQ(entries[27], "2") << "Orientation is Landscape R";

  // The next start comes up turned the same way, and stores the same list again.
  const std::string before = ReadFile(store);
  Start();
  picture = WaitForText(0, kGreen, " Photo >");
  EXPECT_EQ(picture.width, 640);
  testing::CloseWindow(x_, window_);
  EXPECT_EQ(WaitForExit(), 0);
  EXPECT_EQ(ReadFile(store), before);
}

TEST_F(MenusAndInput, ConfiguredWebcamHostIsTheSecondServerChoice) {
  std::filesystem::create_directories(home_.path() + "/.config/vizora");
  std::ofstream(home_.path() + "/.config/vizora/Config.txt") << "WebcamIP:10.1.2.3\n";
  Start();
  WaitForText(0, kGreen, " Photo >");
  // Right three times steps the capture mode to Webcam; its menu is the Main menu's third entry.
  Keys({"Right", "Right", "Right"});
  WaitForText(0, kGreen, "< Webcam");
  Keys({"Tab", "Down", "Down", "Return"});
  WindowPicture picture = WaitForText(1, kPink, ">Server:Auto");
  ASSERT_NE(TextLine(font_, picture, 1, kPink).find(">Server:Auto"), std::string::npos);
  Keys({"Right"});
  picture = WaitForText(1, kPink, ">Server:10.1.2.3");
  Save(picture, "webcam");
  EXPECT_NE(TextLine(font_, picture, 1, kPink).find(">Server:10.1.2.3"), std::string::npos);
  testing::CloseWindow(x_, window_);
  EXPECT_EQ(WaitForExit(), 0);
}

}  // namespace
}  // namespace vizora
