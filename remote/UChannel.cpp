/*
 * Turns requests, answers and let-go events into JSON text and back, for both ends of the pipe.
 * The encoders build text directly; the decoders parse it into a TJson tree, read members by key
 * through TextOf and WholeOf, and return nullopt when a message cannot be used. Unknown keys are
 * ignored. A request is checked for size, version, verb and end, and last for combinations of them
 * that make no sense. No state is kept between calls, so a new field needs a change in the encoder
 * and in its decoder.
 */
#include "remote/UChannel.h"

#include <cmath>
#include <algorithm>

#include "common/UText.h"

namespace {
// Indexed by the value of TRemoteReason, so the order here must follow the enumeration's. Entry 0
// has no word: it stands for no reason and is sent as JSON null.
const char* const ReasonWords[] = {nullptr,           "busy",          "malformed",      "file-error",
                                   "other-config",    "no-process",    "access-denied",  "battery-low",
                                   "plan-unavailable", "mode-failed",  "plan-modes-off", "command-line-off",
                                   "no-such-hold",    "too-many-holds", "mode-not-allowed"};
// A reason added without its word stops the build. Only the count is checked, not the order.
static_assert(sizeof ReasonWords / sizeof ReasonWords[0] == RemoteReasonCount);

// Pads to the two digits a clock time needs: 5 gives "05", 30 gives "30".
std::string TwoDigits(unsigned Value) { return (Value < 10 ? "0" : "") + std::to_string(Value); }

// An absent key and a value of another kind both give nullptr, so callers have one case to handle.
// The pointer leads into the tree and lasts only as long as the tree does.
const std::string* TextOf(const TJson& Object, std::string_view Key) {
  const TJson* value = Object.Find(Key);
  return value != nullptr && value->Kind == TJson::TKind::String ? &value->Text : nullptr;
}
// A whole number from 0 to Max; nullopt for anything else.
std::optional<std::uint64_t> WholeOf(const TJson& Object, std::string_view Key, std::uint64_t Max) {
  const TJson* value = Object.Find(Key);
  if (value == nullptr || value->Kind != TJson::TKind::Number) return std::nullopt;
  double n = value->Number;
  // The range is checked before the cast, as converting a double that does not fit an integer is
  // undefined. With Max 1000, 7 passes, while -1, 1.5 and 1001 do not.
  if (n < 0 || n > static_cast<double>(Max) || n != std::floor(n)) return std::nullopt;
  return static_cast<std::uint64_t>(n);
}
// Takes TextOf's result as it comes: a missing word and an unknown one both give nullopt.
std::optional<TKiwoMode> ModeOfJsonWord(const std::string* Word) {
  return Word == nullptr ? std::nullopt : ModeOfStatusWord(*Word);
}

// Lets each check in DecodeRequest refuse in one statement. Error may be null where the caller
// does not want the text.
std::optional<TRemoteRequest> Refuse(std::string* Error, const char* Why) {
  if (Error != nullptr) *Error = Why;
  return std::nullopt;
}
}  // namespace



// Gives nullptr for no reason and for a value beyond the table, so a caller must test the result
// before using it as text.
const char* ReasonWord(TRemoteReason Reason) {
  auto index = static_cast<std::size_t>(Reason);
  return index < RemoteReasonCount ? ReasonWords[index] : nullptr;
}

std::optional<TRemoteReason> ReasonFromWord(std::string_view Word) {
  // Starts at 1 because entry 0 is a null pointer, which must not be compared as text.
  for (std::size_t i = 1; i < RemoteReasonCount; ++i)
    if (Word == ReasonWords[i]) return static_cast<TRemoteReason>(i);
  return std::nullopt;
}

// Free text goes through JsonString, which quotes it; the other parts are numbers and fixed words.
// The end is written with just the fields DecodeRequest reads for it.
std::string EncodeRequest(const TRemoteRequest& Request) {
  std::string json = Concat({"{\"kiwo\":", std::to_string(ChannelVersion), ",\"verb\":\"",
                             Request.Verb == TRemoteVerb::Status     ? "status"
                             : Request.Verb == TRemoteVerb::Settings ? "settings"
                                                                     : ModeVerb(Request.Mode),
                             "\""});
  switch (Request.End) {
    case TRemoteEnd::After:
      Append(json, {",\"end\":\"for\",\"seconds\":", std::to_string(Request.Seconds)});
      break;
    case TRemoteEnd::Until:
      // Minute 545 is written as "09:05": 545 / 60 is 9 and 545 % 60 is 5.
      Append(json, {",\"end\":\"until\",\"at\":\"", TwoDigits(Request.MinuteOfDay / 60), ":",
                    TwoDigits(Request.MinuteOfDay % 60), "\""});
      break;
    case TRemoteEnd::Pid:
      Append(json, {",\"end\":\"pid\",\"pid\":", std::to_string(Request.Pid)});
      break;
    case TRemoteEnd::While:
      Append(json, {",\"end\":\"while\",\"process\":", JsonString(Request.ProcessName)});
      break;
    case TRemoteEnd::Connection:
      json += ",\"end\":\"connection\"";
      // 0 means that no PID is known. It is left out, and DecodeRequest reads the absence as 0
      // again.
      if (Request.Pid != 0) Append(json, {",\"pid\":", std::to_string(Request.Pid)});
      break;
    // Neither writes an "end", which DecodeRequest reads as None. A request has no word for a
    // trigger.
    case TRemoteEnd::None:
    case TRemoteEnd::Trigger:
      break;
  }
  if (!Request.Who.empty()) Append(json, {",\"who\":", JsonString(Request.Who)});
  if (!Request.Why.empty()) Append(json, {",\"why\":", JsonString(Request.Why)});
  if (Request.All) json += ",\"all\":true";
  if (!Request.Config.empty()) Append(json, {",\"config\":", JsonString(Request.Config)});
  json += '}';
  return json;
}

// The first failed check decides the text in Error; on success Error is left untouched. The size
// is checked before parsing, so an overlong message costs no work.
std::optional<TRemoteRequest> DecodeRequest(std::string_view Bytes, std::string* Error) {
  if (Bytes.size() > MaxRequestBytes) return Refuse(Error, "the request is longer than Kiwo takes");
  std::optional<TJson> json = ParseJson(Bytes);
  if (!json || json->Kind != TJson::TKind::Object) return Refuse(Error, "not a JSON object");
  // 1000 merely bounds what WholeOf accepts; the comparison with ChannelVersion decides. It comes
  // before the other fields, since another version might mean something else by them.
  std::optional<std::uint64_t> version = WholeOf(*json, "kiwo", 1000);
  if (!version || *version != ChannelVersion) return Refuse(Error, "\"kiwo\" is not 1, the version this Kiwo speaks");
  TRemoteRequest request;
  const std::string* verb = TextOf(*json, "verb");
  if (verb == nullptr) return Refuse(Error, "no \"verb\"");
  // The mode verbs come from the same table as the command line's, so a mode added there is
  // understood here too. The error text below lists the verbs by hand.
  std::optional<TKiwoMode> mode = ModeOfVerb(*verb);
  if (mode) {
    request.Verb = TRemoteVerb::SetMode;
    request.Mode = *mode;
  } else if (*verb == "status") {
    request.Verb = TRemoteVerb::Status;
  } else if (*verb == "settings") {
    request.Verb = TRemoteVerb::Settings;
  } else {
    return Refuse(Error, "\"verb\" is none of status, settings, off, screen, awake, saver, performance");
  }
  const std::string* end = TextOf(*json, "end");
  if (end == nullptr || *end == "none") {
    request.End = TRemoteEnd::None;
  } else if (*end == "for") {
    std::optional<std::uint64_t> seconds = WholeOf(*json, "seconds", MaxRemoteSeconds);
    // WholeOf accepts 0, so it is refused here: a hold of no length would be over at once.
    if (!seconds || *seconds == 0) return Refuse(Error, "\"for\" needs \"seconds\", a whole number above 0");
    request.End = TRemoteEnd::After;
    request.Seconds = *seconds;
  } else if (*end == "until") {
    const std::string* at = TextOf(*json, "at");
    std::optional<unsigned> minute = at ? ParseClockTime(*at) : std::nullopt;
    if (!minute) return Refuse(Error, "\"until\" needs \"at\", a time as HH:MM");
    request.End = TRemoteEnd::Until;
    request.MinuteOfDay = *minute;
  } else if (*end == "pid") {
    // The limit is the largest 32-bit value, so the cast below loses nothing.
    std::optional<std::uint64_t> pid = WholeOf(*json, "pid", 0xFFFFFFFFu);
    if (!pid || *pid == 0) return Refuse(Error, "\"pid\" needs \"pid\", a process id");
    request.End = TRemoteEnd::Pid;
    request.Pid = static_cast<std::uint32_t>(*pid);
  } else if (*end == "while") {
    const std::string* process = TextOf(*json, "process");
    // 260 bytes is also the longest name ParseRemoteCommand takes after --while.
    if (process == nullptr || process->empty() || process->size() > 260)
      return Refuse(Error, "\"while\" needs \"process\", a program's file name");
    request.End = TRemoteEnd::While;
    request.ProcessName = *process;
  } else if (*end == "connection") {
    request.End = TRemoteEnd::Connection;
    // The PID is optional here, unlike for "pid": one that is absent or unusable becomes 0 and
    // does not refuse the request.
    request.Pid = static_cast<std::uint32_t>(WholeOf(*json, "pid", 0xFFFFFFFFu).value_or(0));
  } else {
    return Refuse(Error, "\"end\" is none of none, for, until, pid, while, connection");
  }
  // Labels are cleaned on receipt, as a script can write to the pipe without going through
  // ParseRemoteCommand.
  if (const std::string* who = TextOf(*json, "who")) request.Who = CleanLabel(*who);
  if (const std::string* why = TextOf(*json, "why")) request.Why = CleanLabel(*why);
  // Tested after cleaning, so that "you" followed by a line break is caught too. DecodeHold tells
  // the user's own hold by this very name, so a program's hold using it would be taken for the
  // user's.
  if (IsYourName(request.Who)) return Refuse(Error, "\"you\" is the list's name for the user's own mode");
  const TJson* all = json->Find("all");
  // Just a JSON true counts; 1 or "true" leaves it false.
  request.All = all != nullptr && all->Kind == TJson::TKind::Bool && all->Bool;
  if (const std::string* config = TextOf(*json, "config")) {
    if (config->size() > MaxRemoteConfigBytes) return Refuse(Error, "\"config\" is longer than Kiwo takes");
    request.Config = *config;
  }
  if (request.Verb != TRemoteVerb::SetMode && request.End != TRemoteEnd::None)
    return Refuse(Error, request.Verb == TRemoteVerb::Status ? "status takes no \"end\"" : "settings takes no \"end\"");
  if (request.Verb == TRemoteVerb::SetMode && request.Mode == kmOff && request.End != TRemoteEnd::None)
    return Refuse(Error, "off takes no \"end\"");
  // The verb is tested as well as the mode, because status and settings never set Mode from the
  // message.
  if (request.All && (request.Mode != kmOff || request.Verb != TRemoteVerb::SetMode))
    return Refuse(Error, "\"all\" goes with off only");
  // Only the keep-awake modes are held for a process or a connection: a
  // plan is the user's to choose.
  bool bound = request.End == TRemoteEnd::Pid || request.End == TRemoteEnd::While ||
               request.End == TRemoteEnd::Connection;
  // Status and settings cannot arrive here with such an end, as they were refused above, so Mode
  // is one the message named.
  if (bound && !IsAwakeMode(request.Mode)) return Refuse(Error, "only screen and awake are held for a process");
  return request;
}

// Puts the channel's own fields in front of the object StatusJson makes, by dropping that object's
// opening brace. A body of {"mode":"off"} becomes
// {"kiwo":1,"accepted":true,"reason":null,"mode":"off"}. The body must have at least one member,
// or the comma before it would be left hanging.
std::string EncodeAnswer(const TRemoteAnswer& Answer, const std::vector<THoldInfo>& Holds,
                         const std::vector<TPolicy>& Policies) {
  const char* reason = ReasonWord(Answer.Reason);
  std::string body = StatusJson(Answer, Holds, Policies);
  return Concat({"{\"kiwo\":", std::to_string(ChannelVersion), ",\"accepted\":", Answer.Accepted ? "true" : "false",
                 ",\"reason\":", reason ? JsonString(reason) : std::string("null"), ",",
                 SubText(std::string_view(body), 1)});
}

namespace {
// Reads one entry of "holds". Only "who" and "mode" are required; other fields fall back to empty,
// false or 0 when absent.
std::optional<THoldInfo> DecodeHold(const TJson& Item) {
  if (Item.Kind != TJson::TKind::Object) return std::nullopt;
  THoldInfo hold;
  const std::string* who = TextOf(Item, "who");
  std::optional<TKiwoMode> mode = ModeOfJsonWord(TextOf(Item, "mode"));
  // "who" must be there but may be empty: a hold without a name is a program's, as the choice of
  // Kind below shows.
  if (who == nullptr || !mode) return std::nullopt;
  hold.Who = *who;
  hold.Mode = *mode;
  if (const std::string* why = TextOf(Item, "why")) hold.Why = *why;
  const TJson* inForce = Item.Find("inForce");
  hold.InForce = inForce != nullptr && inForce->Kind == TJson::TKind::Bool && inForce->Bool;
  const TJson* trigger = Item.Find("trigger");
  bool isTrigger = trigger != nullptr && trigger->Kind == TJson::TKind::Bool && trigger->Bool;
  // The name is looked at before the trigger flag, so the flag counts only for a hold that has a
  // name other than "you".
  hold.Kind = who->empty() ? THoldKind::Program : *who == "you" ? THoldKind::You
                                                  : isTrigger ? THoldKind::Trigger
                                                              : THoldKind::Program;
  if (const std::string* label = TextOf(Item, "label")) hold.Label = *label;
  hold.Pid = static_cast<std::uint32_t>(WholeOf(Item, "pid", 0xFFFFFFFFu).value_or(0));
  if (const std::string* process = TextOf(Item, "process")) hold.ProcessName = *process;
  const std::string* ends = TextOf(Item, "ends");
  // Only the user's own hold has its end read from "ends". For other kinds, End keeps its default,
  // and the PID and process name read above are what tells them apart.
  if (hold.Kind == THoldKind::You && ends != nullptr) {
    hold.Seconds = WholeOf(Item, "secondsLeft", MaxRemoteSeconds).value_or(0);
    if (*ends == "duration") hold.End = TRemoteEnd::After;
    if (*ends == "clock") {
      hold.End = TRemoteEnd::Until;
      const std::string* until = TextOf(Item, "until");
      hold.MinuteOfDay = until ? ParseClockTime(*until).value_or(0) : 0;
    }
  }
  const TJson* connection = Item.Find("connection");
  hold.Connection = connection != nullptr && connection->Kind == TJson::TKind::Bool && connection->Bool;
  // 0 stands for no limit given.
  if (hold.Kind == THoldKind::Program) hold.LimitSeconds = WholeOf(Item, "limitSecondsLeft", MaxRemoteSeconds).value_or(0);
  if (const TJson* client = Item.Find("client"); client != nullptr && client->Kind == TJson::TKind::Object) {
    hold.ClientPid = static_cast<std::uint32_t>(WholeOf(*client, "pid", 0xFFFFFFFFu).value_or(0));
    if (const std::string* image = TextOf(*client, "image")) hold.ClientImage = *image;
    const TJson* verified = client->Find("verified");
    // Set only by an explicit true, so a client that the message says nothing about counts as not
    // verified.
    hold.ClientVerified = verified != nullptr && verified->Kind == TJson::TKind::Bool && verified->Bool;
  }
  return hold;
}
}  // namespace

// "kiwo", "accepted" and "mode" are required, and without them there is no answer. Most other
// fields are optional, but a malformed entry in "holds" or "policies" rejects the whole message.
std::optional<TChannelAnswer> DecodeAnswer(std::string_view Bytes) {
  if (Bytes.size() > MaxAnswerBytes) return std::nullopt;
  std::optional<TJson> json = ParseJson(Bytes);
  if (!json || json->Kind != TJson::TKind::Object) return std::nullopt;
  std::optional<std::uint64_t> version = WholeOf(*json, "kiwo", 1000);
  const TJson* accepted = json->Find("accepted");
  std::optional<TKiwoMode> mode = ModeOfJsonWord(TextOf(*json, "mode"));
  if (!version || *version != ChannelVersion || accepted == nullptr || accepted->Kind != TJson::TKind::Bool || !mode)
    return std::nullopt;
  TChannelAnswer result;
  TRemoteAnswer& answer = result.Answer;
  answer.Accepted = accepted->Bool;
  answer.Mode = *mode;
  // A null reason is no string, so TextOf gives nullptr and Reason keeps its default.
  if (const std::string* reason = TextOf(*json, "reason")) {
    std::optional<TRemoteReason> known = ReasonFromWord(*reason);
    // A reason of a later version: refused all the same, for a reason
    // this kiwo.com cannot name.
    answer.Reason = known.value_or(TRemoteReason::Malformed);
  }
  const std::string* ends = TextOf(*json, "ends");
  std::string end = ends ? *ends : std::string();
  // An answer names its ends differently from a request: "duration", "clock" and "process" here
  // are "for", "until" and "while" there. An unknown word leaves End at its default.
  if (end == "duration" || end == "clock") {
    answer.End = end == "duration" ? TRemoteEnd::After : TRemoteEnd::Until;
    // The meaning of Value follows End: seconds left for After and Until, a process id for Pid and
    // While.
    answer.Value = WholeOf(*json, "secondsLeft", MaxRemoteSeconds).value_or(0);
    const std::string* until = TextOf(*json, "until");
    if (until) answer.MinuteOfDay = ParseClockTime(*until).value_or(0);
  } else if (end == "pid" || end == "process") {
    answer.End = end == "pid" ? TRemoteEnd::Pid : TRemoteEnd::While;
    answer.Value = WholeOf(*json, "pid", 0xFFFFFFFFu).value_or(0);
  } else if (end == "trigger") {
    answer.End = TRemoteEnd::Trigger;
  }
  if (const TJson* holds = json->Find("holds"); holds != nullptr && holds->Kind == TJson::TKind::Array) {
    for (const TJson& item : holds->Items) {
      std::optional<THoldInfo> hold = DecodeHold(item);
      // One unreadable hold drops the answer, so a caller never shows a list that silently lacks
      // an entry.
      if (!hold) return std::nullopt;
      result.Holds.push_back(std::move(*hold));
    }
  }
  if (const TJson* policies = json->Find("policies"); policies != nullptr && policies->Kind == TJson::TKind::Array) {
    for (const TJson& item : policies->Items) {
      const std::string* key = TextOf(item, "key");
      const std::string* value = TextOf(item, "value");
      const std::string* scope = TextOf(item, "scope");
      // This also catches an item that is no object: it has no members, so each lookup gives
      // nullptr.
      if (key == nullptr || value == nullptr || scope == nullptr) return std::nullopt;
      result.Policies.push_back(TPolicy{*key, *value, *scope == "machine"});
    }
  }
  return result;
}

// Carries the version like the other messages, and "event" as the mark DecodeLetGo looks for.
std::string EncodeLetGo(const std::string& By) {
  return Concat({"{\"kiwo\":", std::to_string(ChannelVersion), ",\"event\":\"let-go\",\"by\":", JsonString(By), "}"});
}

std::optional<std::string> DecodeLetGo(std::string_view Bytes) {
  std::optional<TJson> json = ParseJson(Bytes);
  if (!json || json->Kind != TJson::TKind::Object) return std::nullopt;
  const std::string* event = TextOf(*json, "event");
  if (event == nullptr || *event != "let-go") return std::nullopt;
  const std::string* by = TextOf(*json, "by");
  // An event without "by" gives an empty string, not nullopt. A caller must therefore test the
  // optional, not the text, to know whether the hold ended.
  return by ? *by : std::string();
}
