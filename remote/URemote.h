// Kiwo from the command line: the grammar of "kiwo VERB [OPTIONS]" shared by
// kiwo.com and kiwo.exe, the request the running instance receives on its
// channel (remote/UChannel), and its answer. Portable. What kiwo.com prints
// of an answer is remote/URemoteStatus, its help remote/URemoteHelp, and
// how it runs a COMMAND remote/URemoteCommand.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "power/UPowerBackend.h"

// Settings: the tray opens its Settings window (or brings it to the front).
enum class TRemoteVerb : std::uint8_t { Status, SetMode, Settings };
// What ends the mode a request sets.
// Trigger is for answers only: the hold in force is a trigger's, held for
// its condition (a range of the schedule, a program in front).
// Connection: as long as the channel's connection the request came on (a
// kiwo.com that holds the PC itself, a script).
enum class TRemoteEnd : std::uint8_t { None, After, Until, Pid, While, Trigger, Connection };

struct TRemoteRequest {
  TRemoteVerb Verb = TRemoteVerb::Status;
  TKiwoMode Mode = kmOff;
  TRemoteEnd End = TRemoteEnd::None;
  std::uint64_t Seconds = 0;   // After
  unsigned MinuteOfDay = 0;    // Until: hh * 60 + mm, local time
  std::uint32_t Pid = 0;       // Pid; Connection: the asker's own, as it says
  std::string ProcessName;     // While, as typed ("build.exe")
  bool Json = false;           // Status
  // "-- COMMAND ARGS": run here, keeping the PC awake while it runs.
  std::vector<std::string> Command;
  // A hold bound to a process is the program's: who asked ("--who", else
  // the program that asked) and why ("--why").
  std::string Who;
  std::string Why;
  // "off --all": every hold ends, the programs' too; "off --who NAME":
  // the holds of NAME end, and yours stays.
  bool All = false;
  // The settings file the request is meant for, as a full path; empty for
  // "whichever the running tray uses".
  std::string Config;
  friend bool operator==(const TRemoteRequest&, const TRemoteRequest&) = default;
};

struct TParsedCommand {
  // No verb at all: the short help; a help word: the full one.
  bool Help = false;
  bool FullHelp = false;
  std::optional<TRemoteRequest> Request;
  std::string Error;  // one line, empty when the command line is good
  // With "-- COMMAND": how many arguments stand before COMMAND, "--"
  // included, so that the command's own text can be taken from the command
  // line as typed.
  std::size_t CommandAt = 0;
  // "--version" (or "version"): the program's version, nothing else.
  bool Version = false;
  // "--hold": kiwo.com itself keeps the PC awake until Ctrl+C or until its
  // console closes; no tray is involved.
  bool Hold = false;
};

// The longest settings path a request may carry: with the rest, a request
// stays within the bytes the channel takes.
inline constexpr std::size_t MaxRemoteConfigBytes = 2048;
// The longest --for a request may carry, here and on the wire.
inline constexpr std::uint64_t MaxRemoteSeconds = 100ull * 365 * 86400 - 1;

// A mode's verb on the command line and on the channel ("awake"), and
// back; its word in the status ("keep-pc-awake").
const char* ModeVerb(TKiwoMode Mode);
std::optional<TKiwoMode> ModeOfVerb(std::string_view Verb);
const char* ModeStatusWord(TKiwoMode Mode);
std::optional<TKiwoMode> ModeOfStatusWord(std::string_view Word);

// Args without the program's own name. No verb at all, or a help word, is
// Help.
TParsedCommand ParseRemoteCommand(const std::vector<std::string>& Args);
// "90m", "2h", "1h30m", "45s": hours, minutes and seconds in that order, at
// least one, each at most once; nullopt for anything else or for zero.
std::optional<std::uint64_t> ParseDuration(std::string_view Text);
// "HH:MM" on the 24-hour clock.
std::optional<unsigned> ParseClockTime(std::string_view Text);
// The next local moment at MinuteOfDay after Now (days since 1899-12-30):
// later today, or tomorrow when that moment has come already.
double NextOccurrence(double Now, unsigned MinuteOfDay);

// A first argument that makes a command line (a verb, a help or version
// word): the one list kiwo.com and kiwo.exe go by.
bool IsRemoteWord(const std::string& Arg);

// Exit status of kiwo.com and of a handing-over kiwo.exe.
inline constexpr int RemoteDone = 0;
inline constexpr int RemoteRefused = 1;
inline constexpr int RemoteUsage = 2;
inline constexpr int RemoteNoInstance = 3;
// Another copy of Kiwo (another folder's kiwo.exe) runs, not the one beside
// this kiwo.com, which answers for its own only.
inline constexpr int RemoteOtherInstance = 4;

// Why a request was not carried out, when it was not refused as such.
enum class TRemoteReason : std::uint8_t {
  None,
  Busy,       // another request is under way: ask again
  Malformed,  // not a request Kiwo could take
  FileError,  // the settings file failed; Kiwo shows why
  OtherConfig,    // the running tray uses another settings file
  NoProcess,      // the process ended before the tray could watch it
  AccessDenied,   // the process runs, but Windows lets Kiwo not watch it
  BatteryLow,     // below the user's StopBelowBattery, on battery
  PlanUnavailable,  // Windows refused the plan or power mode
  ModeFailed,     // Windows refused to keep the PC awake
  PlanModesOff,   // the organization's policy takes the plan modes away
  CommandLineOff, // the organization's policy turns the command line off
  NoSuchHold,     // off --who NAME: nothing holds by that name
  TooManyHolds,   // programs hold MaxProgramHolds already
  ModeNotAllowed, // the organization's AllowedModes leaves the mode out
};
inline constexpr std::uint8_t RemoteReasonCount = 15;
// The programs' holds a tray keeps at once: beyond, a request is refused,
// so that every list of them stays whole.
inline constexpr std::size_t MaxProgramHolds = 256;

// The answer: accepted or refused, and what the PC holds.
struct TRemoteAnswer {
  bool Accepted = false;
  TKiwoMode Mode = kmOff;
  TRemoteEnd End = TRemoteEnd::None;
  // Seconds left (After, Until; under 2^20) or the PID (Pid, While).
  std::uint64_t Value = 0;
  // Until: the clock time asked for, hh * 60 + mm.
  unsigned MinuteOfDay = 0;
  TRemoteReason Reason = TRemoteReason::None;
  friend bool operator==(const TRemoteAnswer&, const TRemoteAnswer&) = default;
};

// One hold as "kiwo status" lists it: yours first (Who "you"), then each
// program's in order of arrival.
enum class THoldKind : std::uint8_t { You, Program, Trigger };
struct THoldInfo {
  // "you"; the --who a program chose; a trigger's key ("AwakeSchedule"),
  // the same in every language.
  std::string Who;
  std::string Why;
  TKiwoMode Mode = kmOff;
  // Its end: a process (Pid, and ProcessName for --while and a running
  // trigger).
  std::uint32_t Pid = 0;
  std::string ProcessName;
  bool InForce = false;  // its mode is the one the PC holds
  THoldKind Kind = THoldKind::Program;
  // A trigger's words in the user's language: "schedule until 17:30".
  std::string Label;
  // Yours: its end (None, After, Until), with the seconds left and the
  // clock time.
  TRemoteEnd End = TRemoteEnd::None;
  std::uint64_t Seconds = 0;
  unsigned MinuteOfDay = 0;
  // A program's hold that lasts as long as the connection it came on.
  bool Connection = false;
  // A program's hold under the organization's MaxHoldMinutes: the seconds
  // it has left at most (0: no limit).
  std::uint64_t LimitSeconds = 0;
  // The process that asked on the channel, its image's file name, and
  // whether Windows told the tray (else it is the PID the asker gave).
  std::uint32_t ClientPid = 0;
  std::string ClientImage;
  bool ClientVerified = false;
  friend bool operator==(const THoldInfo&, const THoldInfo&) = default;
};

// What a --who or --why may carry: printable, one line that reads in the
// order it is written, valid UTF-8, at most 100 characters' worth of bytes.
std::string CleanLabel(std::string_view Text);
// "you", in any case: the list's name for your own mode, which no program's
// hold may take.
bool IsYourName(std::string_view Who);
