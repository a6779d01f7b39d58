// Kiwo from the command line: the grammar of "kiwo VERB [OPTIONS]" shared by
// kiwo.com and kiwo.exe, the request the running instance receives through
// WM_COPYDATA, and its answer. Portable: the Windows edge only moves bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "power/UPowerBackend.h"

enum class TRemoteVerb : std::uint8_t { Status, SetMode };
// What ends the mode a request sets.
enum class TRemoteEnd : std::uint8_t { None, After, Until, Pid, While };

struct TRemoteRequest {
  TRemoteVerb Verb = TRemoteVerb::Status;
  TKiwoMode Mode = kmOff;
  TRemoteEnd End = TRemoteEnd::None;
  std::uint64_t Seconds = 0;   // After
  unsigned MinuteOfDay = 0;    // Until: hh * 60 + mm, local time
  std::uint32_t Pid = 0;       // Pid
  std::string ProcessName;     // While, as typed ("build.exe")
  bool Json = false;           // Status
  // "-- COMMAND ARGS": run here, keeping the PC awake while it runs.
  std::vector<std::string> Command;
  friend bool operator==(const TRemoteRequest&, const TRemoteRequest&) = default;
};

struct TParsedCommand {
  bool Help = false;
  std::optional<TRemoteRequest> Request;
  std::string Error;  // one line, empty when the command line is good
};

// Args without the program's own name. No verb at all is Help when
// AllowEmpty is false (kiwo.com), and an empty request otherwise.
TParsedCommand ParseRemoteCommand(const std::vector<std::string>& Args);
// "90m", "2h", "1h30m", "45s": hours, minutes and seconds in that order, at
// least one, each at most once; nullopt for anything else or for zero.
std::optional<std::uint64_t> ParseDuration(std::string_view Text);
// "HH:MM" on the 24-hour clock.
std::optional<unsigned> ParseClockTime(std::string_view Text);
// The next local moment at MinuteOfDay after Now (days since 1899-12-30):
// later today, or tomorrow when that moment has come already.
double NextOccurrence(double Now, unsigned MinuteOfDay);

extern const char* const RemoteHelpText;

// Exit status of kiwo.com and of a handing-over kiwo.exe.
inline constexpr int RemoteDone = 0;
inline constexpr int RemoteRefused = 1;
inline constexpr int RemoteUsage = 2;
inline constexpr int RemoteNoInstance = 3;

// The WM_COPYDATA message: dwData carries RemoteMagic, lpData these bytes.
inline constexpr std::uint64_t RemoteMagic = 0x4B69776F52656D31ull;  // "KiwoRem1"
std::string EncodeRemoteRequest(const TRemoteRequest& Request);
// nullopt for anything that is not exactly a request of this version.
std::optional<TRemoteRequest> DecodeRemoteRequest(std::string_view Bytes);

// The answer, packed into the message's result (an LRESULT, 64 bits).
struct TRemoteAnswer {
  bool Accepted = false;
  TKiwoMode Mode = kmOff;
  TRemoteEnd End = TRemoteEnd::None;
  std::uint64_t Value = 0;  // seconds left (After, Until) or the PID (Pid, While)
  friend bool operator==(const TRemoteAnswer&, const TRemoteAnswer&) = default;
};
// 0 is never an answer: a window that does not know the message returns it.
std::int64_t EncodeRemoteAnswer(const TRemoteAnswer& Answer);
std::optional<TRemoteAnswer> DecodeRemoteAnswer(std::int64_t Result);

// The command line CreateProcess needs for these arguments: each argument
// reads back as it is through CommandLineToArgvW (quotes and backslashes
// escaped by its rules).
std::string QuoteCommandLine(const std::vector<std::string>& Args);

// "keep-pc-awake, 1:29:59 left" or the JSON object of "kiwo status --json".
std::string StatusLine(const TRemoteAnswer& Answer);
std::string StatusJson(const TRemoteAnswer& Answer);
