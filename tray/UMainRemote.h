// The tray's requests from the command line (kiwo.com, or kiwo.exe started
// again with a verb): judged, applied through the holds as a click is, one
// at a time, and answered with what the PC holds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/UFlatMap.h"
#include "gui/UForms.h"
#include "platform/UPorts.h"
#include "remote/URemote.h"
#include "tray/UArbiter.h"
#include "tray/UMainOptions.h"

class TKiwoSettings;

class TMainRequests final : public IConnectionHolds {
 public:
  // Form is the window whose backend sends the answers.
  TMainRequests(TKiwoSettings& Settings, THoldArbiter& Arbiter, const TMainOptions& Options, TForm& Form,
                const TTrayPorts& Ports)
      : FSettings(Settings), FArbiter(Arbiter), FOptions(Options), FForm(Form), FPorts(Ports) {
    FArbiter.SetConnectionOwner(this);
  }
  ~TMainRequests() { FArbiter.SetConnectionOwner(nullptr); }
  // "kiwo settings": the tray's Settings window.
  TCallback<void()> OnOpenSettings;
  TMainRequests(const TMainRequests&) = delete;
  TMainRequests& operator=(const TMainRequests&) = delete;

  // The channel: a client of another logon session is let go at once;
  // each message is a request, answered on its connection. Anything
  // malformed, or arriving inside a change under way, is refused and
  // changes nothing. A connection's end ends its hold.
  void Opened(std::uint64_t Connection, const TChannelPeer& Peer);
  void Message(std::uint64_t Connection, const std::string& Bytes);
  void Closed(std::uint64_t Connection);
  // A request from the channel's Connection (0: kiwo.exe's own start).
  TRemoteAnswer Apply(const TRemoteRequest& Request, std::uint64_t Connection = 0);
  // Yours first, then each program's hold, as "kiwo status" lists them.
  std::vector<THoldInfo> HoldList() const;

 private:
  TRemoteAnswer Answer(bool Accepted, TRemoteReason Reason = TRemoteReason::None) const;
  void SendAnswer(std::uint64_t Connection, const TRemoteAnswer& Answer, bool WithPolicies);
  TRemoteAnswer ApplyYours(const TRemoteRequest& Request);
  TRemoteAnswer ApplyOff(const TRemoteRequest& Request);
  TRemoteAnswer ApplyProgramHold(const TRemoteRequest& Request, std::uint64_t Connection);
  void LetGo(std::uint64_t Connection, const std::string& By) override;

  TKiwoSettings& FSettings;
  THoldArbiter& FArbiter;
  const TMainOptions& FOptions;
  TForm& FForm;
  const TTrayPorts& FPorts;
  // Who is on each open connection, as Windows told it when it connected.
  TFlatMap<std::uint64_t, TChannelPeer> FPeers;
};
