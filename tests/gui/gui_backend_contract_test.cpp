// The behaviours every GUI backend owes the component layer, as Windows has
// them. Instantiated per backend (headless natively, Win32 under Wine).
#include <stdexcept>

#include "support/GuiBackendContract.h"
#include "support/TempDir.h"

namespace {
TEST_P(GuiBackendContract, TimerTicksWhileEnabledAtItsInterval) {
  TTimer* timer = Form->Create<TTimer>();
  int ticks = 0;
  timer->OnTimer = [&](TObject*) { ++ticks; };
  timer->SetInterval(20);
  Harness->Pump(100);
  EXPECT_EQ(ticks, 0) << "created stopped";
  timer->SetEnabled(true);
  Harness->Pump(300);
  EXPECT_GE(ticks, 3);
  timer->SetInterval(30);  // a new interval keeps it running
  int before = ticks;
  Harness->Pump(300);
  EXPECT_GT(ticks, before);
  timer->SetEnabled(false);
  before = ticks;
  Harness->Pump(150);
  EXPECT_EQ(ticks, before);
}

TEST_P(GuiBackendContract, TrayIsShownUpdatedHiddenAndShownAgain) {
  TTrayIcon* tray = Form->Create<TTrayIcon>();
  tray->SetHint("first");
  EXPECT_FALSE(Harness->TrayShown());
  tray->Show();
  EXPECT_TRUE(Harness->TrayShown());
  EXPECT_EQ(Harness->TrayTip(), "first");
  tray->SetHint("second");
  EXPECT_EQ(Harness->TrayTip(), "second");
  tray->Hide();
  EXPECT_FALSE(Harness->TrayShown());
  tray->Show();
  EXPECT_TRUE(Harness->TrayShown());
  EXPECT_EQ(Harness->TrayTip(), "second");
}

TEST_P(GuiBackendContract, IconHandOverNeverShowsAFreedIcon) {
  TTrayIcon* tray = Form->Create<TTrayIcon>();
  IGuiBackend& gui = Harness->Backend();
  TIconHandle first = gui.LoadIconFile(Harness->IconFile(), gui.SmallIconSize());
  TIconHandle second = gui.LoadIconFile(Harness->IconFile(), gui.SmallIconSize());
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);
  tray->SetIcon(first);
  tray->Show();
  tray->SetIcon(second);
  EXPECT_FALSE(Harness->IconAlive(first)) << "the replaced icon is released";
  EXPECT_TRUE(Harness->IconAlive(second));
  EXPECT_FALSE(Harness->ShellHeldADestroyedIcon());
  App->FreeMainForm();
  EXPECT_FALSE(Harness->IconAlive(second)) << "the last icon goes with the tray";
  EXPECT_FALSE(Harness->TrayShown());
  EXPECT_FALSE(Harness->ShellHeldADestroyedIcon());
}

TEST_P(GuiBackendContract, BalloonCarriesItsTitleAndText) {
  TTrayIcon* tray = Form->Create<TTrayIcon>();
  tray->Show();
  tray->BalloonTitle = "Kiwo";
  tray->BalloonHint = "Keep PC Awake";
  tray->ShowBalloonHint();
  EXPECT_EQ(Harness->Balloons(),
            (std::vector<std::pair<std::string, std::string>>{{"Kiwo", "Keep PC Awake"}}));
}

// An error box runs its own message loop: a timer that fails again while it
// is open must not stack a second box on the first.
TEST_P(GuiBackendContract, ErrorBoxIsNeverStacked) {
  TTimer* timer = Form->Create<TTimer>();
  int failures = 0;
  timer->OnTimer = [&](TObject*) {
    if (++failures >= 3) timer->SetEnabled(false);
    throw std::runtime_error("the tick failed");
  };
  timer->SetInterval(20);
  timer->SetEnabled(true);
  App->HandleEvent([] { throw std::runtime_error("the first failure"); });
  timer->SetEnabled(false);
  EXPECT_GE(failures, 1) << "the timer ticked while the box was open";
  EXPECT_EQ(Harness->ErrorBoxes(), 1);
  EXPECT_EQ(Harness->MostBoxesAtOnce(), 1);
}

// A popup menu is built when it opens. A click on an item whose sub-menu was
// disabled after that still arrives; one whose sub-menu was disabled when
// the menu opened cannot be made.
TEST_P(GuiBackendContract, MenuIsASnapshotOfTheTreeWhenItOpens) {
  TPopupMenu* menu = Form->Create<TPopupMenu>();
  TMenuItem& root = menu->Items();
  auto add = [&](TMenuItem& parent, const char* caption) {
    TMenuItem* item = menu->NewItem();
    item->Caption = caption;
    parent.Add(item);
    return item;
  };
  TMenuItem* off = add(root, "Off");
  off->RadioItem = true;
  off->GroupIndex = 1;
  TMenuItem* awake = add(root, "Keep & go\tCtrl+A");
  awake->RadioItem = true;
  awake->GroupIndex = 1;
  off->SetChecked(true);
  add(root, "-");
  TMenuItem* timer = add(root, "Timer");
  TMenuItem* hour = add(*timer, "1 hour");
  TMenuItem* cancel = add(*timer, "Cancel timer");
  cancel->Enabled = false;
  int clicks = 0;
  hour->OnClick = [&](TObject*) { ++clicks; };

  EXPECT_EQ(Harness->OpenMenu(root),
            "* Off\n"
            "  Keep & go\tCtrl+A\n"
            "-\n"
            "  Timer >\n"
            "    1 hour\n"
            "    Cancel timer (off)\n");
  timer->Enabled = false;
  App->HandleEvent([&] { Harness->Choose(*hour); });
  EXPECT_EQ(clicks, 1) << "chosen from the menu as it was built";

  EXPECT_EQ(Harness->OpenMenu(root),
            "* Off\n"
            "  Keep & go\tCtrl+A\n"
            "-\n"
            "  Timer (off) >\n"
            "    1 hour\n"
            "    Cancel timer (off)\n");
  App->HandleEvent([&] { Harness->Choose(*hour); });
  EXPECT_EQ(clicks, 1) << "out of reach when the menu opened";
}
// Explorer restarts: an icon the shell lost comes back with its tip; one
// the shell still holds is not added twice.
TEST_P(GuiBackendContract, IconComesBackWhenTheShellRestarts) {
  TTrayIcon* tray = Form->Create<TTrayIcon>();
  tray->SetHint("Kiwo tip");
  tray->Show();
  for (bool lost : {true, false}) {
    SCOPED_TRACE(lost ? "the shell lost the icon" : "the shell still holds it");
    Harness->ShellRestarts(*Form, lost);
    EXPECT_TRUE(Harness->TrayShown());
    EXPECT_EQ(Harness->TrayTip(), "Kiwo tip");
  }
  tray->Hide();
  Harness->ShellRestarts(*Form, true);
  EXPECT_FALSE(Harness->TrayShown()) << "a hidden icon stays hidden";
}

// The channel: a program's messages reach the form and its answers reach
// the program on the same connection; the program's end is heard, a close
// of the form's own is not told back, and a message longer than a request
// ends its connection at the edge.
TEST_P(GuiBackendContract, TheChannelAnswersOnTheConnectionAndHearsItsEnd) {
  ASSERT_TRUE(Harness->Backend().ServeChannel(*Form, true));
  struct TCase {
    const char* Name;
    std::vector<std::string> Steps;
    std::vector<std::string> Noted;
    std::vector<std::string> Heard;
  };
  const std::string tooLong(9000, 'x');
  const TCase cases[] = {
      {"two messages, then a hang-up", {"send hello", "read", "send again", "read", "hangup"},
       {"got echo hello", "got echo again"}, {"Opened", "Message hello", "Message again", "Closed"}},
      {"the form closes it", {"send close", "read"}, {"broken"}, {"Opened", "Message close"}},
      {"a message longer than a request", {"send " + tooLong, "read"}, {"broken"}, {"Opened", "Closed"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Form->Heard.clear();
    EXPECT_EQ(Harness->ChannelClient(c.Steps), c.Noted);
    EXPECT_EQ(Form->Heard, c.Heard);
  }
  Harness->Backend().ServeChannel(*Form, false);
  EXPECT_EQ(Harness->ChannelClient({"send hello", "read"}), std::vector<std::string>{"no tray"});
}

// The session ends: a logoff is the form's EndSession; an installer's close
// (ENDSESSION_CLOSEAPP) is a request to close, as Exit.
TEST_P(GuiBackendContract, EndSessionAndAnInstallersClose) {
  Harness->EndSession(*Form, false);
  Harness->EndSession(*Form, true);
  EXPECT_EQ(Form->Heard, (std::vector<std::string>{"EndSession", "CloseRequested"}));
}

// A click whose handler raises shows one box, and the next click works.
TEST_P(GuiBackendContract, AClickThatRaisesShowsOneBoxAndLifeGoesOn) {
  TPopupMenu* menu = Form->Create<TPopupMenu>();
  TMenuItem* bad = menu->NewItem();
  bad->Caption = "Bad";
  bad->OnClick = [](TObject*) { throw std::runtime_error("the click failed"); };
  menu->Items().Add(bad);
  TMenuItem* good = menu->NewItem();
  good->Caption = "Good";
  int clicks = 0;
  good->OnClick = [&](TObject*) { ++clicks; };
  menu->Items().Add(good);
  Harness->OpenMenu(menu->Items());
  Harness->Choose(*bad);
  Harness->Pump(400);
  EXPECT_EQ(Harness->ErrorBoxes(), 1);
  Harness->OpenMenu(menu->Items());
  Harness->Choose(*good);
  EXPECT_EQ(clicks, 1);
}

// About asked for again while its box is open (a second click from the
// menu, reached through the box's own message loop) opens no second box.
TEST_P(GuiBackendContract, AboutTwiceOpensOneBox) {
  TTimer* timer = Form->Create<TTimer>();
  TModalResult inner = mrYes;
  int nested = 0;
  timer->OnTimer = [&](TObject*) {
    timer->SetEnabled(false);
    ++nested;
    inner = Harness->Backend().MessageDlg("Kiwo", "again", TMsgDlgType::mtInformation, mbYes | mbClose, {});
  };
  timer->SetInterval(20);
  timer->SetEnabled(true);
  Harness->Backend().MessageDlg("Kiwo", "About", TMsgDlgType::mtInformation, mbYes | mbClose, {"Yes", "Close"});
  EXPECT_EQ(nested, 1) << "the timer ran inside the box";
  EXPECT_EQ(inner, mrNone);
  EXPECT_EQ(Harness->MostBoxesAtOnce(), 1);
}
}  // namespace
