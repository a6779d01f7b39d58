// The channel's figures against a running tray: a request's round trip
// (connect, ask, answer, close; medians and the 95th percentile of many),
// the time for 100 programs to hold at once, each on its own connection,
// the status listing them all, and the time until their ends are heard.
// Prints one line of name=value figures; a benchmark, not a test.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "remote/UChannel.h"
#include "remote/URemoteWin32.h"

namespace {
double Ms(LARGE_INTEGER From, LARGE_INTEGER To) {
  LARGE_INTEGER f;
  QueryPerformanceFrequency(&f);
  return static_cast<double>(To.QuadPart - From.QuadPart) * 1000.0 / static_cast<double>(f.QuadPart);
}
LARGE_INTEGER Now() {
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return t;
}
double Percentile(std::vector<double> Values, double P) {
  std::sort(Values.begin(), Values.end());
  return Values[static_cast<std::size_t>(P * static_cast<double>(Values.size() - 1))];
}
std::size_t Listed() {
  TChannelClient client;
  if (client.Connect(5000) != TChannelClient::TOpen::Open) return 0;
  TRemoteRequest status;
  std::optional<TChannelAnswer> answer = AskKiwo(client, status);
  return answer ? answer->Holds.size() : 0;
}
}  // namespace

int wmain() {
  TRemoteRequest status;
  std::vector<double> trips;
  for (int i = 0; i < 200; ++i) {
    LARGE_INTEGER t0 = Now();
    TChannelClient client;
    if (client.Connect(5000) != TChannelClient::TOpen::Open || !AskKiwo(client, status)) {
      std::fprintf(stderr, "no tray answered\n");
      return 3;
    }
    client.Close();
    trips.push_back(Ms(t0, Now()));
  }
  constexpr int Holders = 100;
  std::vector<TChannelClient> holders(Holders);
  LARGE_INTEGER h0 = Now();
  for (int i = 0; i < Holders; ++i) {
    TRemoteRequest hold;
    hold.Verb = TRemoteVerb::SetMode;
    hold.Mode = kmKeepPcAwake;
    hold.End = TRemoteEnd::Connection;
    hold.Who = "bench" + std::to_string(i);
    std::optional<TChannelAnswer> answer;
    if (holders[i].Connect(5000) == TChannelClient::TOpen::Open) answer = AskKiwo(holders[i], hold);
    if (!answer || !answer->Answer.Accepted) {
      std::fprintf(stderr, "hold %d was not accepted\n", i);
      return 1;
    }
  }
  double holdMs = Ms(h0, Now());
  LARGE_INTEGER s0 = Now();
  std::size_t listed = Listed();
  double statusMs = Ms(s0, Now());
  LARGE_INTEGER e0 = Now();
  for (TChannelClient& h : holders) h.Close();
  while (Listed() != 0 && Ms(e0, Now()) < 10000) Sleep(1);
  double endMs = Ms(e0, Now());
  std::printf("round_trip_median_ms=%.2f round_trip_p95_ms=%.2f hold_100_ms=%.1f status_with_100_ms=%.2f "
              "listed=%zu ends_heard_ms=%.1f\n",
              Percentile(trips, 0.5), Percentile(trips, 0.95), holdMs, statusMs, listed, endMs);
  return listed == Holders ? 0 : 1;
}
