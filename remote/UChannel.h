// The channel's messages: what a program sends the tray on its pipe and what
// the tray answers, one JSON object a message, so that a script can speak it
// without kiwo.com. Portable: the Windows edge only moves the bytes.
//
// A request: {"kiwo":1,"verb":"awake","end":"for","seconds":3600,
//             "who":"backup","why":"nightly copy"}
//   verb  "status", "off", or a mode: "screen", "awake", "saver", "performance"
//   end   absent or "none"; "for" with "seconds"; "until" with "at" ("18:30");
//         "pid" with "pid"; "while" with "process" ("build.exe");
//         "connection": the hold lasts as long as the connection it came on
//   off   "who" ends that name's holds, "all":true ends every hold
//   also  "config" (the settings file meant), "pid" with "connection" (the
//         asker's own PID, taken only where Windows does not tell it)
// An answer: the object "kiwo status --json" prints, with "kiwo":1,
//   "accepted" and "reason" (a word, or null) in front.
// An event, on a connection that holds: {"kiwo":1,"event":"let-go",
//   "by":"off --all"}: the hold ended by another's request; the connection
//   stays, holding nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "remote/UJson.h"
#include "remote/URemote.h"
#include "remote/URemoteStatus.h"

inline constexpr int ChannelVersion = 1;
// The longest message either side takes: a request is far smaller, an
// answer lists MaxProgramHolds holds.
inline constexpr std::size_t MaxRequestBytes = 8192;
inline constexpr std::size_t MaxAnswerBytes = 1024 * 1024;

std::string EncodeRequest(const TRemoteRequest& Request);
// The request, or nullopt with the reason in Error (one line).
std::optional<TRemoteRequest> DecodeRequest(std::string_view Bytes, std::string* Error = nullptr);

struct TChannelAnswer {
  TRemoteAnswer Answer;
  std::vector<THoldInfo> Holds;
  std::vector<TPolicy> Policies;
};
std::string EncodeAnswer(const TRemoteAnswer& Answer, const std::vector<THoldInfo>& Holds,
                         const std::vector<TPolicy>& Policies);
std::optional<TChannelAnswer> DecodeAnswer(std::string_view Bytes);

// The tray's word to a holding connection that its hold ended: By says
// what ended it ("off --all", "off --who build").
std::string EncodeLetGo(const std::string& By);
// By, when Bytes is that event; nullopt for any other message.
std::optional<std::string> DecodeLetGo(std::string_view Bytes);

// The reason as a word of the protocol ("battery-low"), and back.
const char* ReasonWord(TRemoteReason Reason);
std::optional<TRemoteReason> ReasonFromWord(std::string_view Word);
