// A tray controller on the headless backend, a recording power fake and a
// real ini file in a folder of the test's own, with an executable folder that
// holds the five tray icons.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/UHeadlessBackend.h"
#include "settings/UFileSystem.h"
#include "settings/USettings.h"
#include "strings/UStrings.h"
#include "support/FakePowerOps.h"
#include "support/TempDir.h"
#include "tray/UMain.h"

inline std::uint16_t KiwoFixtureUILanguage = 0x0409;

// The icon file each mode shows, as shipped in assets/tray.
inline const char* const ExpectedIcon[] = {"kiwo-off.ico", "kiwo-display.ico", "kiwo-system.ico",
                                           "kiwo-saver.ico", "kiwo-perf.ico"};

class KiwoFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ExeDir = Tmp.Path() + "exe" + PathDelim;
    StageIcons(ExeDir + "assets" + PathDelim + "tray" + PathDelim);
    SetExeFolderOverride(ExeDir);
    ConfigPath = Tmp.File("kiwo.ini");
    KiwoFixtureUILanguage = 0x0409;
    SetUILanguageSource([] { return KiwoFixtureUILanguage; });
    CurrentLang = lEn;
    Ops = std::make_shared<TFakePowerOps>();
  }
  void TearDown() override {
    App.reset();
    ConfigPath.clear();
    SetExeFolderOverride("");
    SetUILanguageSource(nullptr);
    CurrentLang = lEn;
  }

  static void StageIcons(const std::string& folder, bool withOff = true) {
    ForceDirectories(folder);
    for (const char* name : IconFileNames) {
      if (withOff || std::string(name) != "kiwo-off.ico")
        WriteFileText(folder + name, std::string("\0\0\1\0", 4) + name);
    }
  }

  TKiwoMain& Start() {
    App = std::make_unique<TApplication>(Gui);
    App->Title = "Kiwo";
    Main = App->CreateForm<TKiwoMain>(Ops, Gui.Ports());
    // A start with no settings file is a first run, which greets the user;
    // the cases about other balloons leave that greeting out.
    if (!KeepFirstRunBalloon && !Gui.Balloons.empty() && Gui.Balloons.front().Text == GetString(skFirstRun))
      Gui.Balloons.erase(Gui.Balloons.begin());
    return *Main;
  }
  bool KeepFirstRunBalloon = false;
  // Ends the controller the way the program does after the message loop.
  void Stop() { App->FreeMainForm(); }

  // The file's keys, after the template a new file begins with (which
  // ends under the [kiwo] header).
  std::string Ini() const {
    std::string text = ReadFileText(IniPath());
    std::string head = SettingsTemplate();
    return text.rfind(head, 0) == 0 ? "[kiwo]\r\n" + text.substr(head.size()) : text;
  }
  std::string IniPath() const { return Tmp.File("kiwo.ini"); }
  std::string IconName() const { return Gui.TrayIconPath.substr(Gui.TrayIconPath.rfind(PathDelim) + 1); }
  // A menu item found by its caption (before any tab), anywhere in the menu.
  TMenuItem& ItemCalled(const std::string& Caption) { return *Find(Main->Menu().Items(), Caption); }
  static TMenuItem* Find(TMenuItem& Parent, const std::string& Caption) {
    for (TMenuItem* item : Parent.Items()) {
      if (item->Caption.substr(0, item->Caption.find('\t')) == Caption) return item;
      if (TMenuItem* found = Find(*item, Caption)) return found;
    }
    return nullptr;
  }
  std::string LastBalloon() const { return Gui.Balloons.empty() ? "" : Gui.Balloons.back().Text; }
  void Advance(std::uint64_t ms) {
    Gui.ClockPort.Ticks += ms;
    Gui.FireTimer(*Main);
  }

  TTempDir Tmp;
  std::string ExeDir;
  THeadlessBackend Gui;
  std::shared_ptr<TFakePowerOps> Ops;
  std::unique_ptr<TApplication> App;
  TKiwoMain* Main = nullptr;
};
