#include "support/GuiBackendContract.h"

#include <algorithm>

#include <cstdint>

#include "settings/UFileSystem.h"
#include "support/TempDir.h"

namespace {
void Put16(std::string& Out, std::uint16_t V) {
  Out += static_cast<char>(V & 0xFF);
  Out += static_cast<char>(V >> 8);
}
void Put32(std::string& Out, std::uint32_t V) {
  Put16(Out, static_cast<std::uint16_t>(V & 0xFFFF));
  Put16(Out, static_cast<std::uint16_t>(V >> 16));
}
}  // namespace

std::string TestIconBytes() {
  const std::uint32_t pixels = 16 * 16 * 4, mask = 16 * 4, header = 40;
  std::string ico;
  Put16(ico, 0);
  Put16(ico, 1);  // icon
  Put16(ico, 1);  // one image
  ico += std::string{16, 16, 0, 0};
  Put16(ico, 1);
  Put16(ico, 32);
  Put32(ico, header + pixels + mask);
  Put32(ico, 6 + 16);
  Put32(ico, header);
  Put32(ico, 16);
  Put32(ico, 32);  // colour and mask rows
  Put16(ico, 1);
  Put16(ico, 32);
  for (int i = 0; i < 6; ++i) Put32(ico, 0);
  for (std::uint32_t i = 0; i < 16 * 16; ++i) ico += std::string{'\x40', '\x80', '\x20', '\xFF'};
  ico += std::string(mask, '\0');
  return ico;
}

namespace {
void DescribeRows(const TMenuItem& Parent, const std::string& Indent, std::string& Out) {
  for (const TMenuItem* item : Parent.Items()) {
    if (item->IsSeparator()) {
      Out += Indent + "-\n";
      continue;
    }
    Out += Indent + (item->Checked() ? "* " : "  ") + item->Caption +
           (item->Enabled ? "" : " (off)") + (item->Items().empty() ? "" : " >") + "\n";
    DescribeRows(*item, Indent + "  ", Out);
  }
}
}  // namespace

std::string DescribeMenuTree(const TMenuItem& Root) {
  std::string out;
  DescribeRows(Root, "", out);
  return out;
}

// The end of a watched process reaches the form from the message loop,
// once; another's end, or one after the watch stopped, is not heard.
TEST_P(GuiBackendContract, AWatchedProcessEndReachesTheFormOnce) {
  auto heard = [this] { return std::count(Form->Heard.begin(), Form->Heard.end(), "ProcessEnded"); };
  std::uintptr_t watched = Harness->StartProcess();
  std::uintptr_t other = Harness->StartProcess();
  std::uintptr_t later = Harness->StartProcess();
  ASSERT_NE(watched, 0u);
  ASSERT_NE(other, 0u);
  ASSERT_NE(later, 0u);
  EXPECT_TRUE(Harness->Backend().WatchProcesses(*Form, {watched, later}));
  Harness->RunLoop([] {});
  EXPECT_EQ(heard(), 0);
  Harness->RunLoop([&] { Harness->EndProcess(other); });
  EXPECT_EQ(heard(), 0) << "not watched";
  Harness->RunLoop([&] { Harness->EndProcess(watched); });
  EXPECT_EQ(heard(), 1);
  Harness->RunLoop([] {});
  EXPECT_EQ(heard(), 1) << "an ended process is heard once";
  EXPECT_TRUE(Harness->Backend().WatchProcesses(*Form, {}));
  Harness->RunLoop([&] { Harness->EndProcess(later); });
  EXPECT_EQ(heard(), 1) << "the watch stopped";
}

// A wake asked for a moment comes once that moment has come,
// once; one replaced by none does not come.
TEST_P(GuiBackendContract, AWakeComesAtItsMomentOnce) {
  auto heard = [this] { return std::count(Form->Heard.begin(), Form->Heard.end(), "TimeChanged"); };
  Harness->Backend().WakeAt(*Form, Harness->UtcNow() + 0.6 / 86400.0);
  Harness->RunLoop([] {});
  EXPECT_EQ(heard(), 1);
  Harness->RunLoop([] {});
  EXPECT_EQ(heard(), 1) << "once";
  Harness->Backend().WakeAt(*Form, Harness->UtcNow() + 0.6 / 86400.0);
  Harness->Backend().WakeAt(*Form, std::nullopt);
  Harness->RunLoop([] {});
  EXPECT_EQ(heard(), 1) << "cancelled";
  Harness->Backend().WakeAt(*Form, Harness->UtcNow() + 60 / 86400.0);
  Harness->RunLoop([] {});
  EXPECT_EQ(heard(), 1) << "not before its moment";
  // A moment already past, replaced before the loop looked: nothing of it
  // is left to wake the next one early.
  Harness->Backend().WakeAt(*Form, Harness->UtcNow() - 1 / 86400.0);
  Harness->Backend().WakeAt(*Form, std::nullopt);
  Harness->Backend().WakeAt(*Form, Harness->UtcNow() + 60 / 86400.0);
  Harness->RunLoop([] {});
  EXPECT_EQ(heard(), 1) << "a cancelled moment left nothing behind";
  Harness->Backend().WakeAt(*Form, std::nullopt);
}

// A policy set while watched reaches the form from the message loop, and
// the store reads it as the registry holds it; once the watch stops, a
// change is not heard.
TEST_P(GuiBackendContract, APolicyChangeReachesTheFormWhileWatched) {
  auto heard = [this] { return std::count(Form->Heard.begin(), Form->Heard.end(), "PoliciesChanged"); };
  auto value = [this](const char* Name) -> std::optional<std::uint32_t> {
    for (const TPolicyRaw& raw : Harness->Policies().Read(false))
      if (raw.Name == Name && raw.Kind == TPolicyRaw::TKind::Number) return raw.Number;
    return std::nullopt;
  };
  Harness->Backend().WatchPolicies(*Form, true);
  Harness->RunLoop([this] { Harness->SetUserPolicy("ScreenOffWhenLocked", 1); });
  EXPECT_GE(heard(), 1);
  EXPECT_EQ(value("ScreenOffWhenLocked"), 1u);
  auto before = heard();
  Harness->RunLoop([] {});
  EXPECT_EQ(heard(), before);
  Harness->RunLoop([this] { Harness->SetUserPolicy("StopBelowBattery", 30); });
  EXPECT_GT(heard(), before) << "heard again: the watch is armed after each change";
  before = heard();
  Harness->Backend().WatchPolicies(*Form, false);
  Harness->RunLoop([this] {
    Harness->SetUserPolicy("ScreenOffWhenLocked", std::nullopt);
    Harness->SetUserPolicy("StopBelowBattery", std::nullopt);
  });
  EXPECT_EQ(heard(), before);
  EXPECT_EQ(value("ScreenOffWhenLocked"), std::nullopt);
}

// A save in the watched folder reaches the form from the message loop; a
// loop with nothing saved hears nothing; once the watch stops, a save is
// not heard.
TEST_P(GuiBackendContract, ASaveInTheWatchedFolderReachesTheForm) {
  TTempDir tmp;
  auto heard = [this] { return std::count(Form->Heard.begin(), Form->Heard.end(), "FolderChanged"); };
  Harness->Backend().WatchFolder(*Form, tmp.Path());
  Harness->RunLoop([&] { WriteFileText(tmp.File("kiwo.ini"), "[kiwo]\r\nlanguage=de\r\n"); });
  EXPECT_GE(heard(), 1);
  auto before = heard();
  Harness->RunLoop([] {});
  EXPECT_EQ(heard(), before);
  Harness->Backend().WatchFolder(*Form, std::string());
  Harness->RunLoop([&] { WriteFileText(tmp.File("kiwo.ini"), "[kiwo]\r\nlanguage=fr\r\n"); });
  EXPECT_EQ(heard(), before);
}

// Software\Policies deleted and made again (Group Policy rewriting it): the
// watch hears the deletion, the key made again and each change after it.
TEST_P(GuiBackendContract, APolicyKeyDeletedAndMadeAgainIsStillWatched) {
  auto heard = [this] { return std::count(Form->Heard.begin(), Form->Heard.end(), "PoliciesChanged"); };
  Harness->Backend().WatchPolicies(*Form, true);
  Harness->RunLoop([this] { Harness->SetUserPolicy("ScreenOffWhenLocked", 1); });
  auto before = heard();
  EXPECT_GE(before, 1);
  Harness->RunLoop([this] { Harness->RemoveUserPolicies(); });
  EXPECT_GT(heard(), before) << "the deletion";
  before = heard();
  Harness->RunLoop([this] { Harness->SetUserPolicy("StopBelowBattery", 30); });
  EXPECT_GT(heard(), before) << "made again";
  before = heard();
  Harness->RunLoop([this] { Harness->SetUserPolicy("StopBelowBattery", 40); });
  EXPECT_GT(heard(), before) << "and watched after that";
  Harness->Backend().WatchPolicies(*Form, false);
}

// Windows' own modal loops (a message box here; the tray menu and the task
// dialog alike) wait on none of Kiwo's handles: a program's end, a policy
// and the schedule's moment must reach the form while one is open, not
// when it closes.
TEST_P(GuiBackendContract, EndsReachTheFormWhileABoxIsOpen) {
  Form->Handle();
  std::uintptr_t process = Harness->StartProcess();
  ASSERT_NE(process, 0u);
  ASSERT_TRUE(Harness->Backend().WatchProcesses(*Form, {process}));
  Harness->Backend().WatchPolicies(*Form, true);
  Harness->Backend().WakeAt(*Form, Harness->UtcNow() + 0.5 / 86400.0);
  Harness->WhileBoxOpen([&] {
    Harness->EndProcess(process);
    Harness->SetUserPolicy("ScreenOffWhenLocked", 1);
  });
  // What the form heard before the box closed: nothing has run since.
  std::vector<std::string> inBox = Form->Heard;
  EXPECT_EQ(std::count(inBox.begin(), inBox.end(), "ProcessEnded"), 1);
  EXPECT_GE(std::count(inBox.begin(), inBox.end(), "PoliciesChanged"), 1);
  EXPECT_EQ(std::count(inBox.begin(), inBox.end(), "TimeChanged"), 1);
  Harness->Backend().WatchPolicies(*Form, false);
  Harness->Backend().WatchProcesses(*Form, {});
}
