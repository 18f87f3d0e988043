// The real program driven like a user drives it, with keys and taps sent by xdotool:
// the menu walk that turns the layout, the About screen, the two corner taps, and the
// settings that come back at the next start.

#include "tests/app/driven_program.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace vizora {
namespace {

using testing::TextLine;
using testing::WindowPicture;

constexpr uint16_t kGreen = testing::kTextGreen;
constexpr uint16_t kPink = testing::kTextPink;
constexpr uint16_t kBlue = testing::kTextBlue;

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

class MenusAndInput : public testing::DrivenProgram {};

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
  Close();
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
  Close();
}

}  // namespace
}  // namespace vizora
