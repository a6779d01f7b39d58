// The tray's requests from the command line (kiwo.com, or kiwo.exe started
// again with a verb): judged, applied through the holds as a click is, one
// at a time, and answered with what the PC holds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "remote/URemote.h"

class TKiwoMain;

class TMainRequests {
 public:
  explicit TMainRequests(TKiwoMain& Main) : FMain(Main) {}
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

  TKiwoMain& FMain;
};
