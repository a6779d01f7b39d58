/*
 * Checks how hotkey texts become register and unregister calls, using a fake API that logs each
 * call and can refuse chosen combinations. Each test starts with a fresh fake, so no registration
 * carries over. An empty result means that no text was refused or unparsable.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "hotkeys/UHotkeys.h"
#include "support/FakeHotkeyApi.h"

namespace {
TEST(HotkeyRegistrationTest, AllDefaultsRegisterWithNoRepeat) {
  TFakeHotkeyApi api;
  EXPECT_EQ(RegisterHotkeys(api, 42, DefaultHotkeyTexts()), "");
  // The third field is the no-repeat bit 0x4000 plus Alt 1, Ctrl 2 and Shift 4, so Ctrl+Shift+Alt
  // gives 0x4007.
  EXPECT_EQ(api.Calls, (std::vector<std::string>{
                           "register 42 1 0x4007 0x50", "register 42 2 0x4007 0x53",
                           "register 42 3 0x4007 0x41", "register 42 4 0x4007 0x48",
                           "register 42 5 0x4000 0x13", "register 42 6 0x4001 0xC0"}));
}

TEST(HotkeyRegistrationTest, RefusedTextsComeBackAsPassedInIdOrder) {
  TFakeHotkeyApi api;
  // Listed out of id order, so the expected text proves the result follows the ids.
  api.Refused = {{0x4000, 0x13}, {0x4007, 0x50}};  // ids 5 and 1
  EXPECT_EQ(RegisterHotkeys(api, 1, DefaultHotkeyTexts()), "Ctrl+Shift+Alt+P, Pause");
  EXPECT_EQ(api.Count("register"), 6) << "no retry, the rest still registered";
}

// Empty texts are skipped; one that does not parse is named with the
// refused, since neither works; Registered tells which do.
TEST(HotkeyRegistrationTest, EmptyTextsAreSkippedUnparsableOnesNamedWithTheRefused) {
  TFakeHotkeyApi api;
  api.Refused = {{0x4002, 0x58}};
  std::array<std::string, 6> texts = {"", " \t", "Ctrl+P+Q", "Control+H", "ctrl + x", "Ctrl+1"};
  std::array<bool, HotkeyCount> works{};
  EXPECT_EQ(RegisterHotkeys(api, 1, texts, &works), "Ctrl+P+Q, Control+H, ctrl + x");
  // Ids follow position, not the count of usable texts: "ctrl + x" at index 4 keeps id 5.
  EXPECT_EQ(api.Calls, (std::vector<std::string>{"register 1 5 0x4002 0x58", "register 1 6 0x4002 0x31"}));
  EXPECT_EQ(works, (std::array<bool, HotkeyCount>{false, false, false, false, false, true}));
}

TEST(HotkeyRegistrationTest, FewerTextsThanIdsRegistersThoseGiven) {
  TFakeHotkeyApi api;
  std::vector<std::string> texts = {"Ctrl+1", "Ctrl+2"};
  EXPECT_EQ(RegisterHotkeys(api, 1, texts), "");
  EXPECT_EQ(api.Count("register"), 2);
}

TEST(HotkeyRegistrationTest, UnregisterRemovesAllSixInOrder) {
  TFakeHotkeyApi api;
  // Nothing was registered first, yet all six ids are still released.
  UnregisterHotkeys(api, 7);
  EXPECT_EQ(api.Calls, (std::vector<std::string>{"unregister 7 1", "unregister 7 2",
                                                 "unregister 7 3", "unregister 7 4",
                                                 "unregister 7 5", "unregister 7 6"}));
}

}  // namespace
