// The tray's requests from the command line (kiwo.com, or kiwo.exe started
// again with a verb): judged, applied through the holds as a click is, one
// at a time, and answered with what the PC holds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gui/UForms.h"
#include "platform/UPorts.h"
#include "remote/URemote.h"
#include "tray/UArbiter.h"
#include "tray/UMainOptions.h"

class TKiwoSettings;

class TMainRequests {
 public:
  // Form is the window whose backend sends the answers.
  TMainRequests(TKiwoSettings& Settings, THoldArbiter& Arbiter, const TMainOptions& Options, TForm& Form,
                const TTrayPorts& Ports)
      : FSettings(Settings), FArbiter(Arbiter), FOptions(Options), FForm(Form), FPorts(Ports) {}
  TMainRequests(const TMainRequests&) = delete;
  TMainRequests& operator=(const TMainRequests&) = delete;

  // The bytes of a WM_COPYDATA: anything malformed, or arriving inside a
  // change under way, is refused and changes nothing.
  std::int64_t CopyData(std::uint64_t Tag, const std::string& Bytes);
  TRemoteAnswer Apply(const TRemoteRequest& Request);
  // Yours first, then each program's hold, as "kiwo status" lists them.
  std::vector<THoldInfo> HoldList() const;

 private:
  TRemoteAnswer Answer(bool Accepted, TRemoteReason Reason = TRemoteReason::None) const;
  void SendHoldList(const TRemoteRequest& Request);
  TRemoteAnswer ApplyYours(const TRemoteRequest& Request);
  TRemoteAnswer ApplyOff(const TRemoteRequest& Request);
  TRemoteAnswer ApplyProgramHold(const TRemoteRequest& Request);

  TKiwoSettings& FSettings;
  THoldArbiter& FArbiter;
  const TMainOptions& FOptions;
  TForm& FForm;
  const TTrayPorts& FPorts;
};
