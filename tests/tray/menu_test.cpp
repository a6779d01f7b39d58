#include "tray/KiwoFixture.h"
#include "UVersion.h"

#include <vector>

namespace {
using TrayMenuTest = KiwoFixture;

std::vector<std::string> Captions(const TMenuItem& parent) {
  std::vector<std::string> out;
  // What the user sees: hidden items are not in the menu.
  for (const TMenuItem* item : parent.Items()) {
    if (item->Visible) out.push_back(item->Caption);
  }
  return out;
}

TEST_F(TrayMenuTest, PortableMenuAsBuilt) {
  TKiwoMain& m = Start();
  EXPECT_EQ(Captions(m.Menu().Items()),
            (std::vector<std::string>{"Off", "Keep Screen On\tCtrl+Shift+Alt+S",
                                      "Keep PC Awake\tCtrl+Shift+Alt+A", "-",
                                      "Power Saver\tCtrl+Shift+Alt+P",
                                      "High Performance\tCtrl+Shift+Alt+H", "-", "Timer", "-",
                                      "Settings...", "Options", "Automatically", "Start with Windows", "About Kiwo...", "Exit"}));
  EXPECT_EQ(Captions(m.OptionsMenu()),
            (std::vector<std::string>{"Let the screen sleep when locked", "Stop below 20% battery",
                                      "Keep awake with the lid closed", "-", "Edit settings file..."}));
  for (const TMenuItem* item : m.OptionsMenu().Items()) {
    EXPECT_FALSE(item->Checked()) << item->Caption;
    EXPECT_FALSE(item->RadioItem) << item->Caption;
  }
  EXPECT_EQ(Captions(m.TimerMenu()),
            (std::vector<std::string>{"30 minutes", "1 hour", "2 hours", "4 hours", "8 hours",
                                      "Until end of day", "Until...", "-", "Cancel timer"}));
  std::vector<std::intptr_t> tags;
  for (const TMenuItem* item : m.TimerMenu().Items()) tags.push_back(item->Tag);
  EXPECT_EQ(std::vector<std::intptr_t>(tags.begin(), tags.begin() + 6),
            (std::vector<std::intptr_t>{30, 60, 120, 240, 480, 0}));
  for (std::uint32_t mode = 0; mode < KiwoModeCount; ++mode) {
    const TMenuItem& item = m.ModeItem(static_cast<TKiwoMode>(mode));
    EXPECT_EQ(item.Tag, static_cast<std::intptr_t>(mode));
    EXPECT_TRUE(item.RadioItem);
    EXPECT_EQ(item.GroupIndex, 1);
    EXPECT_EQ(item.Checked(), mode == kmOff);
  }
  EXPECT_FALSE(m.TimerMenu().Enabled);
  EXPECT_FALSE(m.CancelItem().Enabled);
}

TEST_F(TrayMenuTest, InstalledCopyOffersStartWithWindows) {
  ConfigPath.clear();
#ifndef _WIN32
  setenv("XDG_CONFIG_HOME", (Tmp.Path() + "config").c_str(), 1);
#endif
  App = std::make_unique<TApplication>(Gui);
  App->Title = "KiwoMenuTest";  // its own per-user folder
  Gui.StartupPort.Installed = ExePath();
  TKiwoMain& m = *App->CreateForm<TKiwoMain>(Ops, Gui.Ports());
  Main = &m;
  std::vector<std::string> captions = Captions(m.Menu().Items());
  ASSERT_EQ(captions.size(), 15u);
  EXPECT_EQ(captions[10], "Options");
  EXPECT_EQ(captions[12], "Start with Windows...");
  // An entry removed by hand is added again first (the page lists it, the
  // user switches it off there); an entry there is left alone.
  Gui.Click(ItemCalled("Start with Windows..."));
  EXPECT_EQ(Gui.OpenedUrls, std::vector<std::string>{"ms-settings:startupapps"});
  EXPECT_EQ(Gui.StartupPort.Values["Kiwo"], "\"" + ExePath() + "\"");
  Gui.StartupPort.Values["Kiwo"] = "\"C:\\installed\\kiwo.exe\"";
  Gui.Click(ItemCalled("Start with Windows..."));
  EXPECT_EQ(Gui.StartupPort.Values["Kiwo"], "\"C:\\installed\\kiwo.exe\"");
  EXPECT_EQ(Gui.OpenedUrls.size(), 2u);
  std::string ini = m.Settings().IniPath;
  App.reset();
  DeleteFileIfExists(ini);
}

// A copy the installer does not know (from the zip, or portable) has a
// check item that shows whether its own Run entry exists, adds it and
// takes it away: deleting the folder then leaves nothing behind. Another
// copy's entry, the installed one's included, is never touched.
TEST_F(TrayMenuTest, ACopyNotInstalledSwitchesItsOwnRunEntry) {
  Gui.StartupPort.Installed = "C:\\Users\\me\\AppData\\Local\\Programs\\Kiwo\\kiwo.exe";
  Gui.StartupPort.Values["Kiwo"] = "\"C:\\Users\\me\\AppData\\Local\\Programs\\Kiwo\\kiwo.exe\"";
  TKiwoMain& m = Start();
  TMenuItem& item = m.AutostartItem();
  EXPECT_EQ(item.Caption, "Start with Windows");
  EXPECT_FALSE(item.Checked());
  std::string name = "Kiwo (" + ExePath() + ")";
  Gui.Click(item);
  EXPECT_TRUE(item.Checked());
  EXPECT_EQ(Gui.StartupPort.Values[name], "\"" + ExePath() + "\" --config \"" + ExpandFileName(ConfigPath) + "\"");
  EXPECT_TRUE(Gui.OpenedUrls.empty()) << "a check item does its work at once";
  Gui.Click(item);
  EXPECT_FALSE(item.Checked());
  EXPECT_EQ(Gui.StartupPort.Values.count(name), 0u);
  EXPECT_EQ(Gui.StartupPort.Values.size(), 1u) << "the installed copy's entry stays";
}

// Beside an item stands only a hotkey that works: a text that does not
// parse and one another program holds stand nowhere, and are named in the
// one balloon; an empty text is no hotkey and no word.
TEST_F(TrayMenuTest, OnlyHotkeysThatWorkStandBesideTheirItems) {
  struct TCase {
    const char* Name;
    const char* Text;
    bool Held;       // another program holds the combination
    bool Shown;
    bool Named;
  } cases[] = {
      {"parsed and registered", "Win+F5", false, true, false},
      {"does not parse", "Ctrl+Shft+S", false, false, true},
      {"refused by Windows", "Win+F5", true, false, true},
      {"empty", "", false, false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteFileText(IniPath(), std::string("[kiwo]\r\nHotkey.HighPerf=") + c.Text + "\r\n");
    Gui.HotkeyPort = TFakeHotkeyApi();
    if (c.Held) Gui.HotkeyPort.Refused = {{0x4008, 0x74}};
    Gui.Balloons.clear();
    TKiwoMain& m = Start();
    EXPECT_EQ(m.ModeItem(kmHighPerf).Caption, std::string("High Performance") + (c.Shown ? "\tWin+F5" : ""));
    EXPECT_EQ(m.ModeItem(kmPowerSaver).Caption, "Power Saver\tCtrl+Shift+Alt+P") << "the others as ever";
    EXPECT_EQ(!Gui.Balloons.empty() && LastBalloon().find(c.Text) != std::string::npos, c.Named) << LastBalloon();
    Stop();
  }
}

TEST_F(TrayMenuTest, ClickingTheMarkedModeDoesNothing) {
  TKiwoMain& m = Start();
  Gui.Click(m.ModeItem(kmOff));
  EXPECT_TRUE(Ops->Calls.empty());
  EXPECT_TRUE(Gui.Balloons.empty());
}

TEST_F(TrayMenuTest, TimerItemsCannotBeReachedWhileOff) {
  TKiwoMain& m = Start();
  Gui.Click(ItemCalled("30 minutes"));
  EXPECT_FALSE(m.TimerActive());
}

TEST_F(TrayMenuTest, AboutYesOpensTheWebSiteCloseDoesNothing) {
  Start();
  TMenuItem& about = ItemCalled("About Kiwo...");
  Gui.DialogAnswer = mrClose;
  Gui.Click(about);
  EXPECT_TRUE(Gui.OpenedUrls.empty());
  Gui.DialogAnswer = mrYes;
  Gui.Click(about);
  EXPECT_EQ(Gui.OpenedUrls, std::vector<std::string>{"https://kiwo.app/"});
  ASSERT_EQ(Gui.Dialogs.size(), 2u);
  EXPECT_EQ(Gui.Dialogs[0], "Kiwo|" + GetString(skAboutBody) + "\r\n\r\nVersion " + KIWO_DISPLAY_VERSION);
}

TEST_F(TrayMenuTest, GermanFromTheSettingsFile) {
  WriteFileText(IniPath(), "[kiwo]\r\nlanguage = DE\r\n");
  TKiwoMain& m = Start();
  EXPECT_EQ(m.ModeItem(kmOff).Caption, "Aus");
  EXPECT_EQ(Captions(m.Menu().Items()).back(), "Beenden");
  EXPECT_EQ(Gui.TrayTip, "Kiwo \xE2\x80\x94 Aus");
  // The About box's buttons speak the menu's language, not Windows'.
  Gui.Click(ItemCalled("\xC3\x9C" "ber Kiwo..."));
  EXPECT_EQ(Gui.DialogCaptions, (std::vector<std::string>{"Ja", "Schlie\xC3\x9F" "en"}));
}

TEST_F(TrayMenuTest, UnknownLanguageFollowsWindows) {
  WriteFileText(IniPath(), "[kiwo]\r\nlanguage=klingon\r\n");
  KiwoFixtureUILanguage = 0x0411;
  TKiwoMain& m = Start();
  EXPECT_EQ(m.ModeItem(kmOff).Caption, TranslatedText(lJa, skOff));
}
}  // namespace
