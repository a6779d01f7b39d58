// The channel's messages as a script writes them: JSON by its grammar, a
// request that says what it means or is refused with why, and an answer
// that reads back as kiwo.com prints it.
#include <gtest/gtest.h>

#include "remote/UChannel.h"

namespace {
// One document covers each kind of value, then a list of texts that must yield no value at all,
// and last the deepest nesting still read.
TEST(ChannelJsonTest, ReadsJsonByItsGrammarAndNothingElse) {
  // The blanks around the object are part of the test: space before and after the value is
  // allowed, while other text after it is not, as the "{\"a\":1} x" case below shows.
  std::optional<TJson> value = ParseJson(R"( {"a":[1,-2.5e3,true,false,null],"b":"x\"\\\/\u00e4\ud83d\ude00\n"} )");
  ASSERT_TRUE(value);
  const TJson* a = value->Find("a");
  // Find returns a pointer, so the array and its five items are asserted before any item is
  // indexed.
  ASSERT_TRUE(a && a->Kind == TJson::TKind::Array && a->Items.size() == 5);
  EXPECT_EQ(a->Items[1].Number, -2500);
  EXPECT_TRUE(a->Items[2].Bool);
  EXPECT_FALSE(a->Items[3].Bool);
  EXPECT_EQ(a->Items[4].Kind, TJson::TKind::Null);
  EXPECT_EQ(value->Find("b")->Text, "x\"\\/\xC3\xA4\xF0\x9F\x98\x80\n");
  // Seventeen arrays, each properly closed, so that only the depth can be the reason for refusal;
  // sixteen are still read below.
  std::string deep(17, '[');
  deep += std::string(17, ']');
  // Among these are half a surrogate pair, a raw line break inside a string, and 1e999, whose
  // grammar is right but which no double can hold.
  for (const std::string& bad : std::vector<std::string>{"", "{", "{\"a\"}", "{\"a\":1,}", "[1 2]", "01", "1.", "-", "\"\\ud800\"",
                                "\"\\udc00x\"", "\"a\nb\"", "\"\\x\"", "tru", "{\"a\":1} x", "NaN", "1e999", deep})
    EXPECT_FALSE(ParseJson(bad)) << bad;
  EXPECT_TRUE(ParseJson(std::string(16, '[') + std::string(16, ']')));
}

// A refused text comes back as a High Performance request. No caller below asks for that mode, so
// a refusal cannot pass for the expected Mode.
TRemoteRequest Decoded(const std::string& Json, std::string* Error = nullptr) {
  std::optional<TRemoteRequest> request = DecodeRequest(Json, Error);
  TRemoteRequest none;
  none.Mode = kmHighPerf;
  return request.value_or(none);
}

// What a PowerShell or Python client sends, read as kiwo.com's own.
TEST(ChannelRequestTest, ARequestSaysWhatItMeansOrIsRefusedWithWhy) {
  TRemoteRequest job = Decoded(R"({"kiwo":1,"verb":"awake","end":"connection","who":"backup","why":"nightly"})");
  EXPECT_EQ(job.Mode, kmKeepPcAwake);
  EXPECT_EQ(job.End, TRemoteEnd::Connection);
  EXPECT_EQ(job.Who, "backup");
  // The clock time arrives as minutes since midnight: 18 * 60 + 30 = 1110.
  EXPECT_EQ(Decoded(R"({"kiwo":1,"verb":"screen","end":"until","at":"18:30"})").MinuteOfDay, 18u * 60 + 30);
  EXPECT_EQ(Decoded(R"({"kiwo":1,"verb":"off","all":true})").All, true);
  // Why is only a fragment to be found in the error, so the rest of the wording may change without
  // touching this table.
  struct TBad {
    const char* Json;
    const char* Why;
  } bad[] = {
      {"[]", "not a JSON object"},
      {R"({"verb":"awake"})", "version"},
      {R"({"kiwo":2,"verb":"awake"})", "version"},
      {R"({"kiwo":1,"verb":"nap"})", "\"verb\""},
      {R"({"kiwo":1,"verb":"awake","end":"for","seconds":0})", "seconds"},
      {R"({"kiwo":1,"verb":"awake","end":"for","seconds":1.5})", "seconds"},
      {R"({"kiwo":1,"verb":"awake","end":"until","at":"25:00"})", "HH:MM"},
      {R"({"kiwo":1,"verb":"awake","end":"pid"})", "process id"},
      {R"({"kiwo":1,"verb":"saver","end":"connection"})", "only screen and awake"},
      {R"({"kiwo":1,"verb":"off","end":"for","seconds":5})", "off takes no"},
      {R"({"kiwo":1,"verb":"awake","all":true})", "off only"},
      {R"({"kiwo":1,"verb":"awake","end":"connection","who":"YOU"})", "\"you\""},
      {R"({"kiwo":1,"verb":"awake","end":"sunset"})", "\"end\""},
  };
  for (const TBad& b : bad) {
    // A fresh string for each case, so that the message of an earlier one cannot satisfy the
    // search.
    std::string error;
    EXPECT_FALSE(DecodeRequest(b.Json, &error)) << b.Json;
    EXPECT_NE(error.find(b.Why), std::string::npos) << b.Json << ": " << error;
  }
  EXPECT_FALSE(DecodeRequest(std::string(MaxRequestBytes + 1, ' ')));
  // A label that would break a line of the list is cleaned, not refused.
  EXPECT_EQ(Decoded("{\"kiwo\":1,\"verb\":\"awake\",\"end\":\"connection\",\"who\":\"a\\u2028b\"}").Who, "a b");
}

// The arguments go through the real command line parser, then out as JSON and back. A new field of
// the request that the encoder or decoder leaves out shows up here once a command line sets it and
// the comparison covers it.
TEST(ChannelRequestTest, EveryRequestOfTheCommandLineRoundTrips) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"status"}, {"off"}, {"off", "--all"}, {"off", "--who", "build"}, {"awake", "--for", "1h30m"},
           {"saver", "--until", "07:05"}, {"screen", "--pid", "4711", "--who", "film", "--why", "a \"long\" one"},
           {"awake", "--while", "build.exe"}}) {
    TParsedCommand parsed = ParseRemoteCommand(args);
    ASSERT_TRUE(parsed.Request) << args[0];
    TRemoteRequest request = *parsed.Request;
    // Set by hand after parsing; its backslashes must be escaped on the way out and restored on
    // the way in.
    request.Config = "C:\\Users\\me\\kiwo.ini";
    // DecodeRequest gives an optional, and an empty one equals no request, so a refusal fails here
    // too.
    EXPECT_EQ(DecodeRequest(EncodeRequest(request)), request) << EncodeRequest(request);
  }
}

// The tray's word to a holding connection, which no answer is taken for.
TEST(ChannelAnswerTest, ALetGoIsNoAnswerAndAnAnswerNoLetGo) {
  std::string letGo = EncodeLetGo("off --all");
  EXPECT_EQ(DecodeLetGo(letGo), "off --all");
  EXPECT_FALSE(DecodeAnswer(letGo));
  std::string answer = EncodeAnswer({true, kmKeepPcAwake}, {}, {});
  EXPECT_FALSE(DecodeLetGo(answer));
  // Exactly the first 40 characters: the version, the verdict and the reason, in this order and
  // without blanks.
  EXPECT_EQ(answer.substr(0, 40), R"({"kiwo":1,"accepted":true,"reason":null,)");
  std::optional<TChannelAnswer> later = DecodeAnswer(R"({"kiwo":1,"accepted":false,"reason":"moon-phase","mode":"off"})");
  ASSERT_TRUE(later) << "a reason of a later version is still a refusal";
  EXPECT_FALSE(later->Answer.Accepted);
  // An unknown reason is tolerated above, but an unknown mode makes the whole answer unreadable.
  EXPECT_FALSE(DecodeAnswer(R"({"kiwo":1,"accepted":true,"mode":"dim"})"));
}

// The process that asked, beside the name it chose, in both forms.
TEST(ChannelAnswerTest, AHoldSaysWhoAskedAsWindowsToldIt) {
  THoldInfo hold;
  hold.Who = "backup";
  hold.Mode = kmKeepPcAwake;
  hold.Pid = 4711;
  hold.InForce = true;
  hold.Connection = true;
  hold.ClientPid = 4711;
  hold.ClientImage = "powershell.exe";
  hold.ClientVerified = true;
  TRemoteAnswer answer{true, kmKeepPcAwake, TRemoteEnd::Pid, 4711};
  // The first line is the answer's own; each hold follows on its line, with "* " for one in force
  // and the asking process in brackets.
  EXPECT_EQ(StatusLine(answer, {hold}),
            "keep-pc-awake, while process 4711 runs\n"
            "* backup: keep-pc-awake, while process 4711 runs [asked by powershell.exe, PID 4711]");
  std::string json = StatusJson(answer, {hold});
  EXPECT_NE(json.find(R"("connection":true,"client":{"pid":4711,"image":"powershell.exe","verified":true})"),
            std::string::npos)
      << json;
  // The same hold without an image name and not verified: the PID is then shown as the client's
  // own claim.
  THoldInfo claimed = hold;
  claimed.ClientImage.clear();
  claimed.ClientVerified = false;
  EXPECT_NE(StatusLine(answer, {claimed}).find("[asked by PID 4711, as it says; Windows did not tell]"),
            std::string::npos);
  std::optional<TChannelAnswer> back = DecodeAnswer(EncodeAnswer(answer, {hold, claimed}, {}));
  ASSERT_TRUE(back);
  // Both holds must return in order with their client fields, the empty image and the false flag
  // included.
  EXPECT_EQ(back->Holds, (std::vector<THoldInfo>{hold, claimed}));
}
}  // namespace
