// The settings folder watched by the real message loop, under Wine: a save
// in the folder reaches the form from Run, with no thread of Kiwo's; after
// the watch stops, nothing does.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "gui/UWin32Backend.h"
#include "settings/UFileSystem.h"
#include "support/TempDir.h"

namespace {
class TWatchingForm : public TForm {
 public:
  using TForm::TForm;
  int Changes = 0;
  void FolderChanged() override { ++Changes; }
};

// Runs the backend's message loop for about Ms, doing Act on the way in.
void RunFor(TWin32Backend& Gui, TApplication& App, unsigned Ms, const std::function<void()>& Act) {
  static std::function<void()> act;
  act = Act;
  SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR Id, DWORD) {
    KillTimer(nullptr, Id);
    act();
  });
  SetTimer(nullptr, 0, Ms, [](HWND, UINT, UINT_PTR Id, DWORD) {
    KillTimer(nullptr, Id);
    PostQuitMessage(0);
  });
  Gui.Run(App);
}

TEST(Win32FolderWatchTest, ASaveInTheFolderReachesTheFormFromTheLoop) {
  TTempDir tmp;
  TWin32Backend gui(GetModuleHandleW(nullptr));
  TApplication app(gui);
  TWatchingForm& form = *app.CreateForm<TWatchingForm>();
  form.Handle();
  std::string folder = tmp.Path();
  gui.WatchFolder(form, folder);
  RunFor(gui, app, 1500, [&] { WriteFileText(tmp.File("kiwo.ini"), "[kiwo]\r\nlanguage=de\r\n"); });
  EXPECT_GE(form.Changes, 1);

  // Nothing changes, nothing is heard.
  int before = form.Changes;
  RunFor(gui, app, 500, [] {});
  EXPECT_EQ(form.Changes, before);

  gui.WatchFolder(form, std::string());
  RunFor(gui, app, 1000, [&] { WriteFileText(tmp.File("kiwo.ini"), "[kiwo]\r\nlanguage=fr\r\n"); });
  EXPECT_EQ(form.Changes, before) << "no watch, no change";
}
}  // namespace
