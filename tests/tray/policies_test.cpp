// Policies of the organization: the machine's over the user's over the
// settings file, read at start and whenever they change, greying what they
// set in the menu, and taking the plan modes or the command line away.
#include <gtest/gtest.h>

#include <map>

#include "remote/URemote.h"
#include "settings/UFileSystem.h"
#include "settings/USettings.h"
#include "strings/UStrings.h"
#include "tray/KiwoFixture.h"

#include "remote/UChannel.h"
#include "remote/URemoteStatus.h"
#include "tray/UPolicies.h"
#include "tray/UPolicyFlags.h"

// Raw registry values are turned into policies and checked in stages: first as plain data through
// PoliciesFrom, then against the settings template and the administrative template, then in the
// encoded answer and its JSON, and last in a running tray. The tray tests plant raw values in
// Gui.PolicyPort, which take effect only when Start reads them or Change announces them. What came
// of them is read from the options, menu captions, balloons, modes, holds and answers. PrintTo
// lets GoogleTest print a policy readably when a comparison fails; GoogleTest finds it by the
// argument's type, so it stays outside the unnamed namespace.
void PrintTo(const TPolicy& P, std::ostream* Out) { *Out << (P.Machine ? "M " : "U ") << P.Key << "=" << P.Value; }

namespace {
// Kind tells which of the last two fields counts: a number leaves the text empty, a text leaves
// the number 0, and Binary carries neither, as a value of a type that can never be used.
TPolicyRaw Number(const char* Name, std::uint32_t Value) { return {Name, TPolicyRaw::TKind::Number, "", Value}; }
TPolicyRaw Text(const char* Name, const char* Value) { return {Name, TPolicyRaw::TKind::Text, Value, 0}; }
TPolicyRaw Binary(const char* Name) { return {Name, TPolicyRaw::TKind::Other, "", 0}; }

// Both result lists are compared as whole vectors, so order counts as well as content: the
// machine's entries come before the user's, each in the order given.
TEST(PolicyReadingTest, MachineOverUserAndWhatIsIgnored) {
  struct TCase {
    const char* Name;
    std::vector<TPolicyRaw> Machine;
    std::vector<TPolicyRaw> User;
    std::vector<TPolicy> InForce;
    // Full registry paths, one for each rejected value. A name given twice with two bad values is
    // listed twice, as StopBelowBattery is for 100 and "-5".
    std::vector<std::string> Ignored;
  };
  // The hive in front tells an administrator which of two values of the same name was rejected;
  // the case with bad modes in both hives relies on it.
  const std::string hklm = "HKLM\\Software\\Policies\\Kiwo\\";
  const std::string hkcu = "HKCU\\Software\\Policies\\Kiwo\\";
  // A policy in force carries Kiwo's own spelling of the key, whatever the registry had:
  // "language" comes out as "Language". Numbers are normalized to trimmed text, so " 15 " gives
  // "15", while a list of modes or programs keeps the text as written. A value under an unknown
  // name lands in neither list, which sets it apart from a known name with a bad value.
  const TCase cases[] = {
      {"nothing set", {}, {}, {}, {}},
      {"the machine's wins",
       {Number("ScreenOffWhenLocked", 1)},
       {Number("ScreenOffWhenLocked", 0), Number("StopBelowBattery", 30)},
       {{"ScreenOffWhenLocked", "1", true}, {"StopBelowBattery", "30", false}},
       {}},
      {"names as the registry takes them, in any case",
       {Text("language", "de"), Text("HOTKEY.CYCLE", "Ctrl+Alt+K")},
       {},
       {{"Language", "de", true}, {"Hotkey.Cycle", "Ctrl+Alt+K", true}},
       {}},
      {"a number written as text",
       {Text("StopBelowBattery", " 15 "), Text("LidClosedStaysAwake", "1")},
       {},
       {{"StopBelowBattery", "15", true}, {"LidClosedStaysAwake", "1", true}},
       {}},
      {"an empty text: no hotkey, no trigger, the Windows language",
       {Text("Hotkey.Cycle2", ""), Text("AwakeWhileRunning", ""), Text("Language", "")},
       {},
       {{"Hotkey.Cycle2", "", true}, {"AwakeWhileRunning", "", true}, {"Language", "", true}},
       {}},
      {"wrong types",
       {Number("Language", 7), Binary("ScreenOffWhenLocked"), Text("ScreenOnWhileFullScreen", "yes")},
       {},
       {},
       {hklm + "Language", hklm + "ScreenOffWhenLocked", hklm + "ScreenOnWhileFullScreen"}},
      {"out of range",
       {Number("StopBelowBattery", 100), Number("LidClosedStaysAwake", 2), Text("StopBelowBattery", "-5")},
       {},
       {},
       {hklm + "StopBelowBattery", hklm + "LidClosedStaysAwake", hklm + "StopBelowBattery"}},
      {"texts that do not parse",
       {Text("Hotkey.KeepScreenOn", "Ctrl+Banana"), Text("AwakeSchedule", "Mon 25:00-26:00"),
        Text("ScreenOnWhileRunning", "C:\\Tools\\vlc.exe"), Text("Language", "Klingon")},
       {},
       {},
       {hklm + "Hotkey.KeepScreenOn", hklm + "AwakeSchedule", hklm + "ScreenOnWhileRunning", hklm + "Language"}},
      {"a machine value ignored leaves the user's policy in force",
       {Number("StopBelowBattery", 250)},
       {Number("StopBelowBattery", 40)},
       {{"StopBelowBattery", "40", false}},
       {hklm + "StopBelowBattery"}},
      {"a value no copy of Kiwo reads is nobody's fault",
       {Number("SomethingNewer", 1), Text("Comment", "set by IT")},
       {},
       {},
       {}},
      {"the two policies of their own",
       {Number("DisablePlanModes", 1)},
       {Number("AllowCommandLine", 0), Number("DisablePlanModes", 0)},
       {{"DisablePlanModes", "1", true}, {"AllowCommandLine", "0", false}},
       {}},
      {"the modes allowed and the longest hold",
       {Text("AllowedModes", "awake, Performance"), Number("MaxHoldMinutes", 30)},
       {Text("AllowedModes", "screen"), Number("MaxHoldMinutes", 1440)},
       {{"AllowedModes", "awake, Performance", true}, {"MaxHoldMinutes", "30", true}},
       {}},
      {"modes and limits Kiwo cannot use",
       {Text("AllowedModes", "awake, sleep"), Number("MaxHoldMinutes", 0)},
       {Text("AllowedModes", "screen,,awake"), Number("MaxHoldMinutes", 1441)},
       {},
       {hklm + "AllowedModes", hklm + "MaxHoldMinutes", hkcu + "AllowedModes", hkcu + "MaxHoldMinutes"}},
      {"triggers",
       {Text("AwakeWhileRunning", "obs64, HandBrake.exe"), Text("AwakeSchedule", "Mon-Fri 09:00-17:30")},
       {Text("AwakeSchedule", "Sat 10:00-12:00")},
       {{"AwakeWhileRunning", "obs64, HandBrake.exe", true}, {"AwakeSchedule", "Mon-Fri 09:00-17:30", true}},
       {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TPolicies policies = PoliciesFrom(c.Machine, c.User);
    EXPECT_EQ(policies.InForce, c.InForce);
    EXPECT_EQ(policies.Ignored, c.Ignored);
  }
  // With nothing set the command line is allowed and the plan modes stay. A machine's 1 for
  // AllowCommandLine is more than the default: it overrules the user's 0.
  EXPECT_TRUE(PoliciesFrom({}, {}).CommandLineAllowed());
  EXPECT_FALSE(PoliciesFrom({}, {}).PlanModesDisabled());
  EXPECT_FALSE(PoliciesFrom({}, {Number("AllowCommandLine", 0)}).CommandLineAllowed());
  EXPECT_TRUE(PoliciesFrom({Number("AllowCommandLine", 1)}, {Number("AllowCommandLine", 0)}).CommandLineAllowed());
  EXPECT_TRUE(PoliciesFrom({Number("DisablePlanModes", 1)}, {}).PlanModesDisabled());
  // The modes left: Off always; DisablePlanModes takes the plan modes out
  // of whatever AllowedModes names.
  const std::uint8_t off = 1u << kmOff, screen = 1u << kmKeepScreenOn, awake = 1u << kmKeepPcAwake,
                     saver = 1u << kmPowerSaver, perf = 1u << kmHighPerf;
  // Allowed is a bit mask with one bit for each mode, at the position of the mode's own number.
  struct TModes {
    std::vector<TPolicyRaw> Machine;
    std::uint8_t Allowed;
  };
  // No policy gives 0xFF, every bit and not just those of the known modes. An empty AllowedModes
  // is a real policy and leaves only Off. With both policies, "awake, saver, performance" gives
  // off, awake, saver and perf, and DisablePlanModes then clears saver and perf, leaving off and
  // awake.
  const TModes modes[] = {
      {{}, 0xFF},
      {{Text("AllowedModes", "awake")}, off | awake},
      {{Text("AllowedModes", "")}, off},
      {{Text("AllowedModes", " SCREEN , saver ")}, off | screen | saver},
      {{Text("AllowedModes", "awake, saver, performance"), Number("DisablePlanModes", 1)}, off | awake},
      {{Number("DisablePlanModes", 1)}, static_cast<std::uint8_t>(0xFF & ~(saver | perf))},
  };
  for (const TModes& c : modes) EXPECT_EQ(PoliciesFrom(c.Machine, {}).AllowedModes(), c.Allowed);
  // 0 means no limit here. It cannot be mistaken for a policy's value, since a MaxHoldMinutes of 0
  // is rejected on reading.
  EXPECT_EQ(PoliciesFrom({}, {}).MaxHoldMinutes(), 0u);
  EXPECT_EQ(PoliciesFrom({}, {Number("MaxHoldMinutes", 45)}).MaxHoldMinutes(), 45u);
}

TEST(PolicyReadingTest, EveryKeyOfTheTemplateHasItsPolicy) {
  // One list: a key the template offers that no policy could set (or the
  // other way round) is a setting an administrator cannot reach.
  auto lower = [](std::string Text) {
    // The cast matters: std::tolower is undefined for a negative char, which a byte outside ASCII
    // can be.
    for (char& c : Text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return Text;
  };
  std::string listed = lower(SettingsTemplate());
  std::size_t keys = 0;
  // The template offers its keys commented out, as lines starting with "; ". The search steps on
  // by one character from the last find, so each such line is visited once.
  for (std::size_t at = listed.find("\n; "); at != std::string::npos; at = listed.find("\n; ", at + 1)) {
    std::size_t eq = listed.find('=', at);
    std::size_t eol = listed.find('\r', at);
    // A line counts as a key only when "=" comes before the line's end and no space stands between
    // "; " and "=". So "; Language=" counts, and a sentence of explanation that happens to hold
    // "=" does not. The character at + 3 is the first one after "; ".
    if (eq < eol && listed.find(' ', at + 3) > eq) ++keys;
  }
  // The count and the loop below work together: the loop finds every known key in the template,
  // and equal numbers then leave no room for a key that is only in the template.
  EXPECT_EQ(keys, SettingKeys.size()) << "a key of the template no policy sets";
  for (const TSettingKey& key : SettingKeys) {
    SCOPED_TRACE(key.Key);
    // The line start and the "=" are part of the search, so that Hotkey.Cycle is not taken as
    // found because Hotkey.Cycle2 is there.
    EXPECT_NE(listed.find("\n; " + lower(key.Key) + "="), std::string::npos);
  }
}

#ifdef KIWO_SOURCE_DIR
// The template is searched as plain text, not parsed as XML. The order of attributes, the line
// ends and the indentation in Kiwo.admx therefore matter to the checks below, and reformatting
// that file can fail them.
TEST(PolicyReadingTest, TheAdministrativeTemplateSetsEveryKeyAsKiwoReadsIt) {
  std::string admx = ReadFileText(std::string(KIWO_SOURCE_DIR) + "/packaging/policies/Kiwo.admx");
  ASSERT_FALSE(admx.empty());
  // Each value the template writes, with the element that writes it.
  std::map<std::string, std::string> written;
  // From each valueName attribute the search goes back to the "<" that opens its element and
  // forward to the ">" that closes the tag. The text between is kept, so the kind of element and
  // its limits can be checked by key. The 12 skipped characters are the length of the searched
  // text, from the space to the opening quote.
  for (std::size_t at = admx.find(" valueName=\""); at != std::string::npos; at = admx.find(" valueName=\"", at + 1)) {
    std::size_t open = admx.rfind('<', at);
    std::size_t start = at + 12;
    std::string name = admx.substr(start, admx.find('"', start) - start);
    // emplace refuses a name already there, so two elements writing the same registry value fail
    // here instead of one hiding the other.
    EXPECT_TRUE(written.emplace(name, admx.substr(open, admx.find('>', at) - open)).second) << name << " twice";
  }
  std::vector<std::pair<std::string, TSettingKind>> keys;
  for (const TSettingKey& key : SettingKeys) keys.emplace_back(key.Key, key.Kind);
  // These four have no entry in SettingKeys, being policies without a setting behind them, so they
  // are added by hand with the kind they are read as. A new policy of this sort needs a line here,
  // or the count below no longer agrees.
  keys.emplace_back(DisablePlanModesKey, TSettingKind::Flag);
  keys.emplace_back(AllowCommandLineKey, TSettingKind::Flag);
  keys.emplace_back(AllowedModesKey, TSettingKind::Modes);
  keys.emplace_back(MaxHoldMinutesKey, TSettingKind::HoldMinutes);
  EXPECT_EQ(written.size(), keys.size()) << "a value Kiwo does not read";
  for (const auto& [key, kind] : keys) {
    SCOPED_TRACE(key);
    auto found = written.find(key);
    // This has to stop the test, as the next line reads through the iterator.
    ASSERT_NE(found, written.end()) << "no policy sets it";
    const std::string& element = found->second;
    switch (kind) {
      // A flag is written by the policy element itself, with no input of its own: enabling the
      // policy writes 1. The searched text includes the CRLF and the eight spaces before the
      // decimal.
      case TSettingKind::Flag:
        EXPECT_EQ(element.rfind("<policy ", 0), 0u);
        EXPECT_NE(admx.find("<enabledValue>\r\n        <decimal value=\"1\" />", admx.find(element)), std::string::npos);
        break;
      // The upper limit is the reader's own: the reading test above has 100 rejected for
      // StopBelowBattery.
      case TSettingKind::Percent:
        EXPECT_EQ(element.rfind("<decimal ", 0), 0u);
        EXPECT_NE(element.find("maxValue=\"99\""), std::string::npos);
        break;
      case TSettingKind::Minutes:
        EXPECT_EQ(element.rfind("<decimal ", 0), 0u);
        EXPECT_NE(element.find("maxValue=\"120\""), std::string::npos);
        break;
      // The same edges as in the reading test, where 0 and 1441 are rejected. An editor that let
      // either through would write a value that Kiwo ignores.
      case TSettingKind::HoldMinutes:
        EXPECT_EQ(element.rfind("<decimal ", 0), 0u);
        EXPECT_NE(element.find("minValue=\"1\" maxValue=\"1440\""), std::string::npos);
        break;
      // A drop-down list keeps out names that do not parse, but each language Kiwo has must then
      // be in it, so a new code in LangCodes needs an entry in the template.
      case TSettingKind::Language:
        EXPECT_EQ(element.rfind("<enum ", 0), 0u);
        for (const char* code : LangCodes)
          EXPECT_NE(admx.find(std::string("<string>") + code + "</string>"), std::string::npos) << code;
        break;
      // The remaining kinds, Modes among them, are typed in as free text; whether the text parses
      // shows only when Kiwo reads it.
      default:
        EXPECT_EQ(element.rfind("<text ", 0), 0u);
    }
  }
}
#endif

// kiwo.com asks only whether the command line is allowed, without the
// tray's whole reading: both must answer alike, whatever is set.
TEST(PolicyReadingTest, KiwoComReadsTheCommandLinePolicyAsTheTrayDoes) {
  struct TCase {
    const char* Name;
    std::vector<TPolicyRaw> Machine;
    std::vector<TPolicyRaw> User;
    bool Allowed;
  };
  const TCase cases[] = {
      {"nothing set", {}, {}, true},
      {"the user's 0", {}, {Number("AllowCommandLine", 0)}, false},
      {"the machine's 1 over the user's 0", {Number("AllowCommandLine", 1)}, {Number("AllowCommandLine", 0)}, true},
      {"a text, in any case of name", {Text("allowcommandline", " 0 ")}, {}, false},
      {"a machine value that cannot be used leaves the user's",
       {Number("AllowCommandLine", 7), Binary("AllowCommandLine")},
       {Number("AllowCommandLine", 0)},
       false},
      {"only values that cannot be used", {Text("AllowCommandLine", "no")}, {Number("AllowCommandLine", 2)}, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Both readers are held to the expected value and not merely to each other, so a mistake they
    // shared would still be seen.
    EXPECT_EQ(CommandLineAllowedBy(c.Machine, c.User), c.Allowed);
    EXPECT_EQ(PoliciesFrom(c.Machine, c.User).CommandLineAllowed(), c.Allowed);
  }
}

TEST(PolicyWireTest, TheListTravelsWithAStatusAndNothingElse) {
  std::vector<TPolicy> policies = {{"ScreenOffWhenLocked", "1", true}, {"AwakeWhileRunning", "obs64.exe, vlc.exe", false}};
  // The empty braces are the holds. Policies are put in from both scopes, so the round trip also
  // shows that the Machine flag survives.
  std::optional<TChannelAnswer> back = DecodeAnswer(EncodeAnswer({true, kmOff}, {}, policies));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Policies, policies);
  // The whole text is compared, so the names and order of the fields are fixed for scripts that
  // read the output. The scope is written as "machine" or "user" from the Machine flag.
  EXPECT_EQ(StatusJson({true, kmOff, TRemoteEnd::None, 0}, {}, policies),
            R"({"running":true,"mode":"off","ends":null,"holds":[],"policies":[)"
            R"({"key":"ScreenOffWhenLocked","value":"1","scope":"machine"},)"
            R"({"key":"AwakeWhileRunning","value":"obs64.exe, vlc.exe","scope":"user"}]})");
}

// Runs a whole tray over planted policies and a settings file. A policy that must hold from the
// start is planted before Start; a later one needs Change.
class PoliciesTest : public KiwoFixture {
 protected:
  // The file is written first because Start reads it. Lines holds the settings alone, each ending
  // in CRLF; the section name is added here.
  TKiwoMain& StartWith(const std::string& Lines) {
    WriteFileText(IniPath(), "[kiwo]\r\n" + Lines);
    return Start();
  }
  // Announces a change as the watch on the policies would. Altering Gui.PolicyPort alone does
  // nothing to a running tray.
  void Change() { Gui.ChangePolicies(*Main); }
  // Parses the words into a request and puts it to the tray. Only the answer proper is returned;
  // the holds and policies that came with it stay in Last. Args must make a valid request, as the
  // parsed request is used without a further check.
  std::optional<TRemoteAnswer> Send(const std::vector<std::string>& Args) {
    TParsedCommand parsed = ParseRemoteCommand(Args);
    EXPECT_TRUE(parsed.Request) << parsed.Error;
    Last = Gui.Ask(*Main, *parsed.Request);
    if (!Last) return std::nullopt;
    return Last->Answer;
  }
  // In the language in force when asked.
  static std::string Org() { return " " + GetString(skSetByOrganization); }
  // Replaced by each Send, and empty when the tray gave no answer, so it has to be read before the
  // next request.
  std::optional<TChannelAnswer> Last;
};

TEST_F(PoliciesTest, APolicyWinsOverTheFileAtStartAndGreysItsItem) {
  Gui.PolicyPort.Machine = {Number("ScreenOffWhenLocked", 1)};
  Gui.PolicyPort.User = {Number("StopBelowBattery", 30)};
  TKiwoMain& m = StartWith("ScreenOffWhenLocked=0\r\nStopBelowBattery=0\r\nLidClosedStaysAwake=0\r\n");
  EXPECT_TRUE(m.Options().InForce().ScreenOffWhenLocked);
  EXPECT_EQ(m.Options().InForce().StopBelowBattery, 30);
  // The file says 0 for this setting, so the lock is watched only because the policy's 1 reached
  // the part that acts on it, not just the menu.
  EXPECT_TRUE(Gui.WatchingLock);
  EXPECT_TRUE(Gui.WatchingPolicies);
  // The item is looked up by its full caption, so finding it already shows that the organization's
  // note was added to it.
  TMenuItem& screenOff = ItemCalled(GetString(skScreenOffWhenLocked) + Org());
  EXPECT_FALSE(screenOff.Enabled);
  EXPECT_TRUE(screenOff.Checked());
  EXPECT_FALSE(ItemCalled(FormatOne(GetString(skStopBelowBattery), "30") + Org()).Enabled);
  TMenuItem& lid = ItemCalled(GetString(skLidClosedStaysAwake));
  EXPECT_TRUE(lid.Enabled) << "what no policy sets stays the user's";
  // A click that reaches it anyway (a menu opened before the policy came)
  // changes nothing and writes nothing.
  std::string before = ReadFileText(IniPath());
  m.Options().ScreenOffClick();
  EXPECT_TRUE(m.Options().InForce().ScreenOffWhenLocked);
  EXPECT_EQ(ReadFileText(IniPath()), before);
}

// Group Policy writes at sign-in while Kiwo starts: a policy or a save made
// just after Kiwo's first reading must find the watches armed already.
TEST_F(PoliciesTest, TheWatchesAreArmedBeforeTheFirstReading) {
  bool armedAtFirstRead = false;
  int reads = 0;
  // Only the first reading is judged: a later one would find the watches armed even if they had
  // been armed too late.
  Gui.PolicyPort.OnRead = [&] {
    if (reads++ == 0) armedAtFirstRead = Gui.WatchingPolicies && !Gui.WatchedFolder.empty();
  };
  Start();
  // The callback refers to this test's local variables, so it is taken off before any later
  // reading could call it.
  Gui.PolicyPort.OnRead = nullptr;
  EXPECT_GT(reads, 0);
  EXPECT_TRUE(armedAtFirstRead);
  Gui.PolicyPort.User.push_back(Number("ScreenOffWhenLocked", 1));
  Gui.ChangePolicies(*Main);
  EXPECT_TRUE(Main->InForce().ScreenOffWhenLocked);
}

TEST_F(PoliciesTest, ASaveOfTheFileNeverOverridesAPolicy) {
  Gui.PolicyPort.Machine = {Number("ScreenOffWhenLocked", 1), Text("Language", "de")};
  TKiwoMain& m = StartWith("ScreenOffWhenLocked=1\r\nLanguage=fr\r\n");
  EXPECT_EQ(CurrentLang, lDe);
  // The save goes against both policies and also sets something no policy touches; without that
  // third line, a reload that did nothing at all would pass.
  WriteFileText(IniPath(), "[kiwo]\r\nScreenOffWhenLocked=0\r\nLanguage=fr\r\nLidClosedStaysAwake=1\r\n");
  m.Options().Reload();
  EXPECT_TRUE(m.Options().InForce().ScreenOffWhenLocked);
  EXPECT_EQ(CurrentLang, lDe);
  EXPECT_TRUE(m.Options().InForce().LidClosedStaysAwake) << "the rest of the save takes effect";
}

TEST_F(PoliciesTest, APolicyChangedWhileKiwoRunsTakesEffectAndGivesBackWhenRemoved) {
  TKiwoMain& m = StartWith("StopBelowBattery=15\r\nLanguage=en\r\n");
  Gui.PolicyPort.User = {Number("StopBelowBattery", 45), Text("Language", "pl")};
  Change();
  EXPECT_EQ(m.Options().InForce().StopBelowBattery, 45);
  EXPECT_EQ(CurrentLang, lPl);
  // The language has just changed to Polish, and the caption looked up is Polish too, since
  // GetString and Org are asked after the change. The menu must therefore have been retranslated
  // as well as greyed.
  EXPECT_FALSE(ItemCalled(FormatOne(GetString(skStopBelowBattery), "45") + Org()).Enabled);
  // An empty list has to be announced like any other change. The file's 15 then returns, so the
  // policy's 45 was never written over it.
  Gui.PolicyPort.User.clear();
  Change();
  EXPECT_EQ(m.Options().InForce().StopBelowBattery, 15) << "the file's own value again";
  EXPECT_EQ(CurrentLang, lEn);
  EXPECT_TRUE(ItemCalled(FormatOne(GetString(skStopBelowBattery), "15")).Enabled);
  // Not heard once Kiwo stops watching, as Windows' notification stops.
  Stop();
  EXPECT_FALSE(Gui.WatchingPolicies);
}

TEST_F(PoliciesTest, AClickSinceTheLastReloadSurvivesAPolicyChange) {
  // The file a click wrote is read again only once the folder's change has
  // settled: a policy arriving first must not put the older file back.
  TKiwoMain& m = StartWith("LidClosedStaysAwake=0\r\n");
  m.Options().LidClosedClick();
  ASSERT_TRUE(m.Options().InForce().LidClosedStaysAwake);
  // The policy sets something unrelated to the click, so LidClosedStaysAwake could go back to 0
  // only if the older values of the file were applied again.
  Gui.PolicyPort.User = {Number("TriggerBalloons", 1)};
  Change();
  EXPECT_TRUE(m.Options().InForce().LidClosedStaysAwake);
  EXPECT_TRUE(m.Triggers().InForce().Balloons);
}

TEST_F(PoliciesTest, AValueThatCannotBeUsedIsNamedOnce) {
  Gui.PolicyPort.Machine = {Number("StopBelowBattery", 150)};
  TKiwoMain& m = StartWith("StopBelowBattery=20\r\n");
  EXPECT_EQ(m.Options().InForce().StopBelowBattery, 20) << "ignored: the user decides";
  // By the setting's name, and the user is told whom to ask.
  std::string named = FormatOne(GetString(skPolicyIgnored), "StopBelowBattery");
  EXPECT_EQ(LastBalloon(), named);
  EXPECT_NE(named.find("administrator"), std::string::npos);
  EXPECT_EQ(named.find("HKLM"), std::string::npos);
  // The 150 is still there when the policies are read again for the user's new value, so the
  // second reading rejects it a second time, and the count shows that it stays quiet.
  std::size_t balloons = Gui.Balloons.size();
  Gui.PolicyPort.User = {Number("LidClosedStaysAwake", 1)};
  Change();
  EXPECT_EQ(Gui.Balloons.size(), balloons) << "the same value is not named again";
  EXPECT_TRUE(m.Options().InForce().LidClosedStaysAwake);
}

TEST_F(PoliciesTest, PlanModesTakenAwayEndTheOneInForceAndAreNotOffered) {
  TKiwoMain& m = Start();
  // Remembered before any mode is set, as the plan that must be back once Power Saver is ended.
  TPowerGuid balanced = Ops->ActivePlan;
  ASSERT_TRUE(m.SetMode(kmPowerSaver, true));
  ASSERT_NE(Ops->ActivePlan, balanced);
  Gui.PolicyPort.Machine = {Number("DisablePlanModes", 1)};
  Change();
  EXPECT_EQ(m.Mode(), kmOff);
  EXPECT_EQ(Ops->ActivePlan, balanced) << "the user's plan is given back";
  for (TStrKey key : {skPowerSaver, skHighPerf}) {
    TMenuItem* item = Find(m.Menu().Items(), GetString(key) + Org());
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->Enabled);
  }
  // Nor through a hotkey, the cycle or a request.
  Gui.DeliverHotkey(m, 4);
  EXPECT_EQ(m.Mode(), kmOff);
  // Three presses go once round what is left: from Off to Keep Screen On, to Keep PC Awake, and
  // past both plan modes to Off.
  Gui.DeliverHotkey(m, 5);
  EXPECT_EQ(m.Mode(), kmKeepScreenOn);
  Gui.DeliverHotkey(m, 5);
  Gui.DeliverHotkey(m, 5);
  EXPECT_EQ(m.Mode(), kmOff) << "the cycle goes past the modes taken away";
  std::optional<TRemoteAnswer> answer = Send({"performance"});
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->Accepted);
  // DisablePlanModes has a reason of its own, apart from ModeNotAllowed, so the person asking
  // learns which policy stands in the way.
  EXPECT_EQ(answer->Reason, TRemoteReason::PlanModesOff);
  EXPECT_EQ(Ops->ActivePlan, balanced);
  EXPECT_TRUE(Send({"awake"})->Accepted) << "the keep-awake modes stay";
}

TEST_F(PoliciesTest, PlanModesTakenAwayBehindAProgramsHoldEndYoursToo) {
  // Yours is not what the PC shows here: it must end all the same, or it
  // comes back when the program ends.
  Gui.ProcessPort.Running[100] = "job.exe";
  TKiwoMain& m = Start();
  ASSERT_TRUE(m.SetMode(kmPowerSaver, true));
  TParsedCommand hold = ParseRemoteCommand({"awake", "--pid", "100"});
  ASSERT_TRUE(hold.Request);
  Gui.AskAnswer(m, *hold.Request);
  // Two layers now differ: Power Saver is still yours, while the program's hold decides the mode
  // shown. A check of Mode alone could not tell whether yours had ended.
  ASSERT_EQ(m.Mode(), kmKeepPcAwake);
  Gui.PolicyPort.Machine = {Number("DisablePlanModes", 1)};
  Change();
  EXPECT_EQ(m.Yours(), kmOff);
  EXPECT_EQ(m.Mode(), kmKeepPcAwake) << "the program's hold stands";
  // Ending the program uncovers whatever is yours. The second that passes gives the tray time to
  // notice that the process is gone.
  Gui.ProcessPort.End(100);
  Advance(1000);
  EXPECT_EQ(m.Mode(), kmOff);
  EXPECT_EQ(m.Yours(), kmOff);
}

// AllowedModes=awake: the other three are greyed and refused however they
// are asked for, with their reason; what holds one of them ends at once,
// yours, a program's and a trigger's.
TEST_F(PoliciesTest, ModesNotAllowedAreGreyedRefusedAndEndWhenTakenAway) {
  Gui.ProcessPort.Running[100] = "job.exe";
  TKiwoMain& m = StartWith("ScreenOnWhileRunning=viewer.exe\r\n");
  ASSERT_TRUE(m.SetMode(kmKeepScreenOn, true));
  ASSERT_TRUE(Send({"screen", "--pid", "100", "--who", "job"})->Accepted);
  Gui.StartProgram(m, 200, "viewer.exe", true);
  // Keep Screen On now has three owners. Yours is not in this list, which holds the program's and
  // the trigger's, so it is checked through Yours.
  ASSERT_EQ(m.Holds().Items().size(), 2u);
  Gui.PolicyPort.Machine = {Text("AllowedModes", "awake")};
  Change();
  EXPECT_EQ(m.Mode(), kmOff);
  EXPECT_EQ(m.Yours(), kmOff);
  EXPECT_TRUE(m.Holds().Items().empty()) << "the program's and the trigger's holds of Keep Screen On end";
  // The mode reading Off is not enough: Windows must also have been told to stop keeping the
  // system and the display on.
  EXPECT_EQ(Ops->LastExecFlags & (ES_SYSTEM_REQUIRED_FLAG | ES_DISPLAY_REQUIRED_FLAG), 0u);
  for (TStrKey key : {skKeepScreenOn, skPowerSaver, skHighPerf}) {
    TMenuItem* item = Find(m.Menu().Items(), GetString(key) + Org());
    ASSERT_NE(item, nullptr) << GetString(key);
    EXPECT_FALSE(item->Enabled);
  }
  EXPECT_TRUE(m.ModeItem(kmKeepPcAwake).Enabled);
  EXPECT_TRUE(m.ModeItem(kmOff).Enabled);
  // A hotkey says why; the cycle passes what is taken away.
  Gui.DeliverHotkey(m, 2);
  EXPECT_EQ(m.Mode(), kmOff);
  // The refusal shows the same text as the greyed item, so the hotkey and the menu give one
  // explanation.
  EXPECT_EQ(Gui.Balloons.back().Text, GetString(skKeepScreenOn) + Org());
  Gui.DeliverHotkey(m, 5);
  EXPECT_EQ(m.Mode(), kmKeepPcAwake);
  Gui.DeliverHotkey(m, 5);
  EXPECT_EQ(m.Mode(), kmOff);
  // Requests and triggers.
  std::optional<TRemoteAnswer> screen = Send({"screen"});
  ASSERT_TRUE(screen);
  EXPECT_FALSE(screen->Accepted);
  EXPECT_EQ(screen->Reason, TRemoteReason::ModeNotAllowed);
  EXPECT_EQ(Send({"screen", "--pid", "100"})->Reason, TRemoteReason::ModeNotAllowed);
  // A new process is used because the trigger's earlier hold was ended; the ten seconds give the
  // trigger time to make its claim.
  Gui.StartProgram(m, 201, "viewer.exe", true);
  Advance(10000);
  EXPECT_EQ(m.Mode(), kmOff) << "the trigger's claim is refused";
  EXPECT_TRUE(Send({"awake", "--pid", "100"})->Accepted);
  EXPECT_EQ(m.Mode(), kmKeepPcAwake);
  EXPECT_NE(ReasonText(TRemoteReason::ModeNotAllowed).find("AllowedModes"), std::string::npos);
  // Given back: offered again.
  Gui.PolicyPort.Machine.clear();
  Change();
  EXPECT_TRUE(m.ModeItem(kmKeepScreenOn).Enabled);
  EXPECT_TRUE(Send({"screen"})->Accepted);
}

// MaxHoldMinutes=30: no hold lasts longer, of yours or a program's; the
// Timer offers nothing beyond it; a request for longer is held for the
// limit, and its answer says so.
TEST_F(PoliciesTest, NoHoldLastsLongerThanTheLimit) {
  Gui.PolicyPort.Machine = {Number("MaxHoldMinutes", 30)};
  Gui.ProcessPort.Running[100] = "job.exe";
  TKiwoMain& m = StartWith("TimerPresets=15m, 30m, 1h, 2h\r\n");
  m.Menu().OnPopup();
  std::vector<std::string> offered;
  // Only visible items with a caption and a Tag above 0 count as presets. Of 15, 30, 60 and 120
  // minutes, the limit of 30 leaves the first two.
  for (const TMenuItem* item : m.TimerMenu().Items())
    if (item->Visible && !item->Caption.empty() && item->Tag > 0) offered.push_back(item->Caption);
  EXPECT_EQ(offered, (std::vector<std::string>{"15 min", GetString(sk30m)}));
  bool endOfDay = false;
  for (const TMenuItem* item : m.TimerMenu().Items())
    if (item->Caption == GetString(skEndOfDay)) endOfDay = item->Visible;
  EXPECT_FALSE(endOfDay) << "noon: the day ends in twelve hours";
  // A mode with no end gets the limit as its end, and the tip counts down.
  ASSERT_TRUE(m.SetMode(kmKeepPcAwake, true));
  EXPECT_EQ(Gui.TrayTip, "Kiwo \xE2\x80\x94 Keep PC Awake (0:30:00 left)");
  // Ten minutes of the thirty are used up here. The request for two hours then gets 30 - 10 = 20
  // minutes, which is the 1200 seconds expected below: asking again does not start the limit anew.
  Advance(10 * 60 * 1000);
  // Longer asked for: held for what is left of the limit.
  std::optional<TRemoteAnswer> longer = Send({"awake", "--for", "2h"});
  ASSERT_TRUE(longer);
  EXPECT_TRUE(longer->Accepted);
  EXPECT_EQ(longer->End, TRemoteEnd::After);
  EXPECT_EQ(longer->Value, 20u * 60);
  // A program's hold ends at the limit too, and says so.
  ASSERT_TRUE(Send({"screen", "--pid", "100", "--who", "job"})->Accepted);
  EXPECT_NE(StatusLine(Last->Answer, Last->Holds).find("at most 0:30:00 left"),
            std::string::npos);
  Advance(20 * 60 * 1000);
  EXPECT_EQ(m.Yours(), kmOff);
  EXPECT_EQ(m.Mode(), kmKeepScreenOn) << "the program's hold came later";
  Advance(10 * 60 * 1000);
  EXPECT_EQ(m.Mode(), kmOff);
  EXPECT_TRUE(m.Holds().Items().empty());
}

TEST_F(PoliciesTest, TheCommandLineTurnedOffIsRefusedWithItsReason) {
  TKiwoMain& m = Start();
  // Gives the status something to list, so that the empty list further down means it was withheld
  // and not that there was nothing to tell.
  Gui.PolicyPort.User = {Number("ScreenOffWhenLocked", 1)};
  Change();
  std::optional<TRemoteAnswer> status = Send({"status"});
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->Accepted);
  EXPECT_EQ(Last->Policies, (std::vector<TPolicy>{{"ScreenOffWhenLocked", "1", false}}));

  Gui.PolicyPort.Machine = {Number("AllowCommandLine", 0)};
  Change();
  Send({"awake", "--pid", "1", "--who", "x"});
  // One verb only reads and the other changes something; both are refused, and with the same
  // reason.
  for (const char* verb : {"status", "awake"}) {
    std::optional<TRemoteAnswer> answer = Send({verb});
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->Accepted);
    EXPECT_EQ(answer->Reason, TRemoteReason::CommandLineOff);
    EXPECT_TRUE(Last->Holds.empty() && Last->Policies.empty()) << "nothing of the tray's state goes out";
  }
  EXPECT_EQ(m.Mode(), kmOff);
  // Nor a request given to kiwo.exe's own start ("kiwo.exe awake").
  EXPECT_EQ(m.ApplyRemote(*ParseRemoteCommand({"awake"}).Request).Reason, TRemoteReason::CommandLineOff);
  EXPECT_EQ(m.Mode(), kmOff);
  EXPECT_NE(ReasonText(TRemoteReason::CommandLineOff).find("AllowCommandLine"), std::string::npos);
}

TEST_F(PoliciesTest, ATriggerSetByPolicyHoldsAndItsItemsAreGreyed) {
  Gui.ProcessPort.Running[40] = "obs64.exe";
  Gui.DesktopPort.Front = "obs64.exe";
  // The policy names the program without ".exe", and the menu below shows it as "obs64.exe", so
  // the two spellings mean the same program. Both policies contradict the file, which has no
  // program and asks for mains power only.
  Gui.PolicyPort.Machine = {Text("AwakeWhileRunning", "obs64"), Number("TriggersOnlyOnMains", 0)};
  TKiwoMain& m = StartWith("AwakeWhileRunning=\r\nTriggersOnlyOnMains=1\r\n");
  EXPECT_EQ(m.Mode(), kmKeepPcAwake);
  Gui.OpenMenu(m.Menu().Items());
  TMenuItem& awake = ItemCalled(FormatOne(GetString(skAwakeWhileRuns), "obs64.exe") + Org());
  EXPECT_FALSE(awake.Enabled);
  EXPECT_TRUE(awake.Checked());
  EXPECT_FALSE(ItemCalled(GetString(skOnlyOnMains) + Org()).Enabled);
  // A trigger setting that no policy names stays open to the user, so the greying goes item by
  // item and not by the whole menu.
  EXPECT_TRUE(ItemCalled(GetString(skScreenForFullScreen)).Enabled);
  // On a list of the user's own this would take the running program off and end the hold.
  m.Options().ToggleAwakeWhileRunning("obs64.exe");
  EXPECT_EQ(m.Mode(), kmKeepPcAwake) << "the organization's list stands";
}
}  // namespace

namespace {
class PolicyParts : public PoliciesTest {};

// One part of applying the settings raises (the triggers' part, whose hold
// gives back a plan while the file cannot be written): the parts after it
// are applied all the same, and nothing waits for a change that never
// comes again.
TEST_F(PolicyParts, APartThatRaisesSkipsNoPartAfterIt) {
  Gui.ProcessPort.Running[40] = "obs64.exe";
  TKiwoMain& m = Start();
  // Power Saver has to be in force first, so that the trigger's hold has a plan to give back,
  // which is the step that fails.
  Gui.Click(m.ModeItem(kmPowerSaver));
  ASSERT_EQ(m.Mode(), kmPowerSaver);
  FileFaults().FailAllWrites = true;
  // One policy for the part that raises and one for a part after it, so that both sides of the
  // failure can be checked.
  Gui.PolicyPort.User = {Text("AwakeWhileRunning", "obs64.exe"), Number("StopBelowBattery", 30)};
  Gui.ChangePolicies(m);
  // The faults are lifted as soon as the change is through, so that the fixture can write again
  // when it closes the tray.
  FileFaults() = TFileFaults();
  EXPECT_FALSE(Gui.Errors.empty()) << "the raise is shown";
  EXPECT_EQ(m.InForce().StopBelowBattery, 30) << "applied after the part that raised";
  // The part that raised keeps its new list too: the failure came from acting on the list, not
  // from taking it over.
  EXPECT_EQ(m.Triggers().InForce().AwakeWhileRunning, std::vector<std::string>{"obs64.exe"});
}
}  // namespace
