#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "hotkeys/UHotkeys.h"
#include "settings/UFileSystem.h"
#include "settings/USettings.h"
#include "support/TempDir.h"

namespace {

// Every test starts with no --config, an executable folder of its own and,
// natively, a per-user folder inside the temporary folder.
class SettingsStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ConfigPath.clear();
    ExeDir = Tmp.Path() + "exe" + PathDelim;
    ASSERT_TRUE(ForceDirectories(ExeDir));
    SetExeFolderOverride(ExeDir);
#ifndef _WIN32
    const char* old = std::getenv("XDG_CONFIG_HOME");
    OldXdg = old ? old : "";
    setenv("XDG_CONFIG_HOME", (Tmp.Path() + "config").c_str(), 1);
#endif
  }
  void TearDown() override {
    ConfigPath.clear();
    SetExeFolderOverride("");
#ifndef _WIN32
    if (OldXdg.empty())
      unsetenv("XDG_CONFIG_HOME");
    else
      setenv("XDG_CONFIG_HOME", OldXdg.c_str(), 1);
#endif
  }
  // A settings store on a file of this test's own, through --config.
  TKiwoSettings StoreWith(const std::string& content) {
    ConfigPath = Tmp.File("kiwo.ini");
    WriteFileText(ConfigPath, content);
    return TKiwoSettings();
  }

  TTempDir Tmp;
  std::string ExeDir;
  std::string OldXdg;
};

TEST_F(SettingsStoreTest, PerUserFolderIsCreatedButNotTheFile) {
  // A title of its own keeps this test out of a real "Kiwo" folder under Wine.
  std::string title = "KiwoTest" + std::to_string(std::rand());
  TKiwoSettings settings(title);
  std::string folder = ExtractFilePath(settings.IniPath);
  EXPECT_EQ(settings.IniPath, LocalAppDataDir() + PathDelim + title + PathDelim + "kiwo.ini");
  EXPECT_TRUE(DirectoryExists(folder));
  EXPECT_FALSE(FileExists(settings.IniPath));
  EXPECT_TRUE(settings.ReadCleanExit());
  EXPECT_EQ(settings.ReadSavedPlanGuid(), "");
  EXPECT_FALSE(FileExists(settings.IniPath)) << "reading must not create the file";
  EXPECT_FALSE(IsPortable());

  settings.WriteCleanExit(false);
  EXPECT_EQ(ReadFileText(settings.IniPath), SettingsTemplate() + "CleanExit=0\r\n");
  DeleteFileIfExists(settings.IniPath);
#ifdef _WIN32
  RemoveDirectoryA(folder.c_str());
#endif
}

// A file Kiwo makes names every key the user may set, with its default,
// and sets none of them: every value reads as it did without the file.
TEST_F(SettingsStoreTest, ANewFileNamesEveryKeyAndChangesNoValue) {
  std::string text = SettingsTemplate();
  for (const THotkey& hotkey : HotkeyTable)
    EXPECT_NE(text.find(std::string("; ") + hotkey.IniKey + "=" + hotkey.Default + "\r\n"), std::string::npos)
        << hotkey.IniKey;
  for (const char* key : {"; language=", "; ScreenOffWhenLocked=1", "; StopBelowBattery=20", "; LidClosedStaysAwake=1"})
    EXPECT_NE(text.find(key), std::string::npos) << key;
  ConfigPath = Tmp.File("new.ini");
  TKiwoSettings s;
  s.WriteCleanExit(false);
  EXPECT_EQ(s.ReadLanguage(), "");
  EXPECT_EQ(s.ReadTrimmed("Hotkey.Cycle", "Pause"), "Pause");
  EXPECT_FALSE(s.Current().Flag("ScreenOffWhenLocked"));
  EXPECT_EQ(s.Current().Percent("StopBelowBattery"), 0);
  EXPECT_FALSE(s.ReadCleanExit());
}

TEST_F(SettingsStoreTest, PortableFileBesideTheExeIsUsedAsItIs) {
  WriteFileText(ExeDir + "kiwo.ini", "");
  EXPECT_EQ(PortableIniPath(), ExeDir + "kiwo.ini");
  EXPECT_TRUE(IsPortable());
  TKiwoSettings settings;
  EXPECT_EQ(settings.IniPath, ExeDir + "kiwo.ini");
  EXPECT_FALSE(DirectoryExists(Tmp.Path() + "config" + PathDelim + "Kiwo"));
}

TEST_F(SettingsStoreTest, ConfigPathWinsOverThePortableFile) {
  WriteFileText(ExeDir + "kiwo.ini", "");
  ConfigPath = Tmp.File("given.ini");
  TKiwoSettings settings;
  EXPECT_EQ(settings.IniPath, Tmp.File("given.ini"));
  EXPECT_TRUE(IsPortable());
}

TEST_F(SettingsStoreTest, IsPortableWithConfigPathEvenWithoutAFile) {
  ConfigPath = Tmp.File("nowhere.ini");
  EXPECT_TRUE(IsPortable());
}

TEST_F(SettingsStoreTest, RelativeConfigPathResolvesAgainstWorkingDirAndMakesItsFolder) {
  std::string old = CurrentDir();
#ifdef _WIN32
  ASSERT_TRUE(SetCurrentDirectoryA(Tmp.Path().c_str()));
  ConfigPath = "sub/deeper/my settings.ini";  // forward slashes become backslashes
#else
  ASSERT_EQ(chdir(Tmp.Path().c_str()), 0);
  ConfigPath = "sub/deeper/my settings.ini";
#endif
  TKiwoSettings settings;
#ifdef _WIN32
  SetCurrentDirectoryA(old.c_str());
#else
  ASSERT_EQ(chdir(old.c_str()), 0);
#endif
  std::string expected = Tmp.Path() + "sub" + PathDelim + "deeper" + PathDelim + "my settings.ini";
  EXPECT_EQ(settings.IniPath, expected);
  EXPECT_TRUE(DirectoryExists(Tmp.Path() + "sub" + PathDelim + "deeper"));
  EXPECT_FALSE(FileExists(expected));
}

TEST_F(SettingsStoreTest, ReadCleanExitIsTrueOnlyForExactlyOne) {
  struct {
    const char* File;
    bool Expected;
  } cases[] = {
      {"", true},
      {"[kiwo]\r\n", true},
      {"[kiwo]\r\nCleanExit=0\r\n", false},
      {"[kiwo]\r\nCleanExit=\r\n", false},
      {"[kiwo]\r\nCleanExit  =  1  \r\n", true},
      {"[kiwo]\r\nCleanExit=yes\r\n", false},
      {"[kiwo]\r\nCleanExit=01\r\n", false},
      {"[KIWO]\r\ncleanexit=\"1\"\r\n", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StoreWith(c.File).ReadCleanExit(), c.Expected) << c.File;
  }
}

TEST_F(SettingsStoreTest, ReadLanguageAndHotkeysAreTrimmedAndEmptyIsNotAbsent) {
  TKiwoSettings s = StoreWith(
      "[kiwo]\r\nlanguage=\" de \"\r\nHotkey.Cycle=\r\nHotkey.Cycle2=\"Alt+`\"\r\n");
  EXPECT_EQ(s.ReadLanguage(), "de");
  EXPECT_EQ(s.ReadTrimmed("Hotkey.Cycle", "Pause"), "");
  EXPECT_EQ(s.ReadTrimmed("Hotkey.Cycle2", "x"), "Alt+`");
  EXPECT_EQ(s.ReadTrimmed("Hotkey.HighPerf", " Ctrl+Shift+Alt+H "), "Ctrl+Shift+Alt+H");
  EXPECT_EQ(StoreWith("").ReadLanguage(), "");
}

TEST_F(SettingsStoreTest, WritesKeepHandEditsAndClearingKeepsTheKey) {
  TKiwoSettings s = StoreWith("; mine\r\n[kiwo]\r\nlanguage=fr\r\n[x]\r\ny=1\r\n");
  s.WriteSavedPlanGuid("{381B4222-F694-41F0-9685-FF5BB260DF2E}");
  // A hand edit between two writes survives the second one.
  std::string edited = ReadFileText(s.IniPath);
  edited.insert(edited.find("[x]"), "Hotkey.Cycle=F9\r\n");
  WriteFileText(s.IniPath, edited);
  s.WriteSavedPlanGuid("");
  EXPECT_EQ(ReadFileText(s.IniPath),
            "; mine\r\n\r\n[kiwo]\r\nlanguage=fr\r\nSavedPlanGuid=\r\nHotkey.Cycle=F9\r\n\r\n"
            "[x]\r\ny=1\r\n");
}

TEST_F(SettingsStoreTest, FailedWriteLeavesTheOldFileAndNamesIt) {
  TKiwoSettings s = StoreWith("[kiwo]\r\nSavedPlanGuid={A}\r\n");
  // A folder where the temporary file has to go makes the write fail before
  // anything reaches the real file.
#ifdef _WIN32
  unsigned long pid = static_cast<unsigned long>(_getpid());
#else
  unsigned long pid = static_cast<unsigned long>(getpid());
#endif
  ASSERT_TRUE(ForceDirectories(s.IniPath + "." + std::to_string(pid) + ".tmp"));
  try {
    s.WriteCleanExit(true);
    FAIL() << "the write should have failed";
  } catch (const EKiwoFileError& e) {
    EXPECT_EQ(e.Path(), s.IniPath);
    EXPECT_FALSE(e.Reason().empty());
    EXPECT_NE(std::string(e.what()).find(s.IniPath), std::string::npos);
  }
  EXPECT_EQ(ReadFileText(s.IniPath), "[kiwo]\r\nSavedPlanGuid={A}\r\n");
  EXPECT_EQ(s.ReadSavedPlanGuid(), "{A}");
}

TEST_F(SettingsStoreTest, SuccessfulWriteLeavesNoTemporaryFile) {
  TKiwoSettings s = StoreWith("");
  s.WriteCleanExit(false);
  s.WriteCleanExit(true);
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(Tmp.Path())) {
    if (entry.is_regular_file()) ++files;
  }
  EXPECT_EQ(files, 1);
  EXPECT_TRUE(s.ReadCleanExit());
}

TEST_F(SettingsStoreTest, FolderThatCannotBeMadeFailsAtTheFirstWriteNotAtCreate) {
  WriteFileText(Tmp.File("plain-file"), "x");
  ConfigPath = Tmp.Path() + "plain-file" + PathDelim + "sub" + PathDelim + "kiwo.ini";
  TKiwoSettings s;
  EXPECT_TRUE(s.ReadCleanExit());
  try {
    s.WriteCleanExit(false);
    FAIL() << "the write should have failed";
  } catch (const EKiwoFileError& e) {
    EXPECT_NE(std::string(e.what()).find("Could not create directory"), std::string::npos);
    EXPECT_NE(e.Path().find("plain-file"), std::string::npos);
  }
}
}  // namespace

namespace {
std::string Utf16(const std::string& Ascii, bool BigEndian) {
  std::string out = BigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (char c : Ascii) {
    out += BigEndian ? std::string{'\0', c} : std::string{c, '\0'};
  }
  return out;
}

// Editors save kiwo.ini with a byte-order mark or as UTF-16: the keys are
// read, a write keeps the file's form and its one [kiwo] section, and the
// user's plan recorded in such a file is found again.
TEST_F(SettingsStoreTest, FilesWithAByteOrderMarkAreReadAndKeptInTheirForm) {
  const std::string before = "[kiwo]\r\nlanguage=de\r\nSavedPlanGuid={A}\r\n";
  const std::string after = "[kiwo]\r\nlanguage=de\r\nSavedPlanGuid={A}\r\nCleanExit=1\r\n";
  struct TCase {
    const char* Name;
    std::string Stored;
    std::string Expected;
  } cases[] = {
      {"UTF-8 with BOM", "\xEF\xBB\xBF" + before, "\xEF\xBB\xBF" + after},
      {"UTF-16 LE", Utf16(before, false), Utf16(after, false)},
      {"UTF-16 BE", Utf16(before, true), Utf16(after, true)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TKiwoSettings s = StoreWith(c.Stored);
    EXPECT_EQ(s.ReadLanguage(), "de");
    EXPECT_EQ(s.ReadSavedPlanGuid(), "{A}");
    s.WriteCleanExit(true);
    EXPECT_EQ(ReadFileText(s.IniPath), c.Expected);
  }
}

TEST_F(SettingsStoreTest, NonAsciiTextSurvivesAUtf16Rewrite) {
  // "; Überstunden 🙂" and a key after it, in UTF-16 LE with a surrogate pair.
  std::string stored = "\xFF\xFE";
  for (char16_t u : std::u16string(u"[kiwo]\r\n; \u00DCberstunden \U0001F642\r\n"))
    stored += std::string{static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
  TKiwoSettings s = StoreWith(stored);
  s.WriteCleanExit(false);
  EXPECT_EQ(ReadFileText(s.IniPath), stored + std::string("C\0l\0e\0a\0n\0E\0x\0i\0t\0=\0"
                                                          "0\0\r\0\n\0", 26));
}

// A folder that refuses new files (so no temporary file can be made) with a
// kiwo.ini that may be written: the write goes into the file itself.
TEST_F(SettingsStoreTest, FolderThatRefusesNewFilesIsWrittenInPlace) {
  TKiwoSettings s = StoreWith("[kiwo]\r\nCleanExit=0\r\n; mine\r\n");
  FileFaults().FailNextCreate = true;
  s.WriteCleanExit(true);
  FileFaults() = TFileFaults();
  EXPECT_EQ(ReadFileText(s.IniPath), "[kiwo]\r\nCleanExit=1\r\n; mine\r\n");
}

TEST_F(SettingsStoreTest, FailedRenameLeavesTheOldFileAndNoTemporary) {
  TKiwoSettings s = StoreWith("[kiwo]\r\nCleanExit=0\r\n");
  FileFaults().FailNextRename = true;
  EXPECT_THROW(s.WriteCleanExit(true), EKiwoFileError);
  EXPECT_EQ(ReadFileText(s.IniPath), "[kiwo]\r\nCleanExit=0\r\n");
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(Tmp.Path())) {
    if (entry.is_regular_file()) ++files;
  }
  EXPECT_EQ(files, 1);
}

// A file standing where the settings folder should be is no folder: the
// write names the folder that could not be made.
TEST_F(SettingsStoreTest, FileWhereTheFolderShouldBeIsReportedAsThatFolder) {
  WriteFileText(Tmp.File("plain-file"), "x");
  ConfigPath = Tmp.Path() + "plain-file" + PathDelim + "kiwo.ini";
  TKiwoSettings s;
  try {
    s.WriteCleanExit(false);
    FAIL() << "the write should have failed";
  } catch (const EKiwoFileError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Could not create directory \"" + Tmp.Path() + "plain-file", 0), 0u)
        << e.what();
  }
  EXPECT_EQ(ReadFileText(Tmp.File("plain-file")), "x");
}

// A kiwo.ini with a second hard link keeps it: the rename of a temporary
// would give the name a new file of its own.
TEST_F(SettingsStoreTest, HardLinkedFileKeepsItsLink) {
  TKiwoSettings s = StoreWith("[kiwo]\r\nCleanExit=0\r\n");
  std::error_code error;
  std::filesystem::create_hard_link(ConfigPath, Tmp.File("kiwo-link.ini"), error);
  ASSERT_FALSE(error) << error.message();
  s.WriteCleanExit(true);
  EXPECT_EQ(ReadFileText(Tmp.File("kiwo-link.ini")), "[kiwo]\r\nCleanExit=1\r\n");
#ifndef _WIN32
  // MinGW's library counts no links on Windows; the content above shows it.
  EXPECT_EQ(std::filesystem::hard_link_count(ConfigPath), 2u);
#endif
}

// A write killed half-way leaves "kiwo.ini.<pid>.tmp"; the next start
// removes exactly those of processes that no longer run.
TEST_F(SettingsStoreTest, StaleTemporariesOfDeadWritesAreRemoved) {
#ifdef _WIN32
  std::string own = std::to_string(GetCurrentProcessId());
#else
  std::string own = std::to_string(getpid());
#endif
  TKiwoSettings s = StoreWith("[kiwo]\r\n");
  const std::string dead = "kiwo.ini.999999999.tmp";
  const char* kept[] = {"kiwo.ini.12ab.tmp", "kiwo.ini..tmp", "kiwo.ini.tmp", "kiwo.ini.999999999.tmp.bak",
                        "other.ini.999999999.tmp"};
  WriteFileText(Tmp.File(dead), "half");
  WriteFileText(Tmp.File("kiwo.ini." + own + ".tmp"), "mine, under way");
  for (const char* name : kept) WriteFileText(Tmp.File(name), "x");
  RemoveStaleTemporaries(s.IniPath);
  EXPECT_FALSE(FileExists(Tmp.File(dead)));
  EXPECT_TRUE(FileExists(Tmp.File("kiwo.ini." + own + ".tmp")));
  for (const char* name : kept) EXPECT_TRUE(FileExists(Tmp.File(name))) << name;
  EXPECT_TRUE(FileExists(s.IniPath));
}

#ifndef _WIN32
// A kiwo.ini that is a link (to a synced folder, say) stays a link: the
// write reaches its target.
TEST_F(SettingsStoreTest, LinkIsWrittenThroughToItsTarget) {
  ASSERT_TRUE(ForceDirectories(Tmp.Path() + "real"));
  WriteFileText(Tmp.Path() + "real/kiwo.ini", "[kiwo]\r\nCleanExit=0\r\n");
  ASSERT_EQ(symlink("real/kiwo.ini", Tmp.File("kiwo.ini").c_str()), 0);
  ConfigPath = Tmp.File("kiwo.ini");
  TKiwoSettings s;
  s.WriteCleanExit(true);
  EXPECT_TRUE(std::filesystem::is_symlink(Tmp.File("kiwo.ini")));
  EXPECT_EQ(ReadFileText(Tmp.Path() + "real/kiwo.ini"), "[kiwo]\r\nCleanExit=1\r\n");
}
#endif
}  // namespace

// A file as long as Kiwo reads is read whole; one byte more is refused as a
// read error naming the file, with nothing of it kept.
TEST_F(SettingsStoreTest, AFileLongerThanKiwoReadsIsARefusedReadNotMemoryTaken) {
  const std::string path = Tmp.File("long.ini");
  const std::string body = "[kiwo]\r\n; " + std::string(MaxReadBytes - 12, 'x') + "\r\n";
  ASSERT_EQ(body.size(), MaxReadBytes);
  WriteFileText(path, body);
  std::string content;
  ASSERT_TRUE(ReadWholeFile(path, content));
  EXPECT_EQ(content, body);

  WriteFileText(path, body + "x");
  try {
    ReadWholeFile(path, content);
    FAIL() << "a file past the bound should be refused";
  } catch (const EKiwoFileError& e) {
    EXPECT_EQ(e.Path(), path);
    EXPECT_EQ(e.Reason(), "the file is longer than 1 MiB");
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos);
  }
  EXPECT_TRUE(content.empty());
}
