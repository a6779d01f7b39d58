// The tray's channel: a named pipe of this user and logon session, served
// from the one GUI thread. The listening instance's connect waits in the
// message loop's wait set; each connection reads and writes with
// completion routines, which run in the loop's alertable wait (and in the
// modal loops' poll), so that any number of connections costs no handle
// of the wait and no thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/UFlatMap.h"
#include "common/UUniqueHandle.h"
#include "gui/UForms.h"

// Who a connection's client is, as Windows tells it: a seam, so that the
// tests can be another session or another program.
using TChannelPeerQuery = TChannelPeer (*)(HANDLE Pipe);
TChannelPeer QueryChannelPeer(HANDLE Pipe);

class TWin32Channel {
 public:
  struct TEvents {
    TCallback<void(std::uint64_t, const TChannelPeer&)> Opened;
    TCallback<void(std::uint64_t, const std::string&)> Message;
    TCallback<void(std::uint64_t)> Closed;
  };
  explicit TWin32Channel(TChannelPeerQuery Query = QueryChannelPeer) : FQuery(Query) {}
  ~TWin32Channel() { Stop(); }
  TWin32Channel(const TWin32Channel&) = delete;
  TWin32Channel& operator=(const TWin32Channel&) = delete;

  // Serves Name (\\.\pipe\…) as its first instance; false when another
  // program made that name first, or the pipe could not be made.
  bool Start(const std::wstring& Name, TEvents Events);
  void Stop();
  bool Serving() const { return static_cast<bool>(FListen); }
  // Signalled when a client connected to the listening instance; null
  // while nothing listens.
  HANDLE ListenEvent() const { return FListen ? FListenEvent.Get() : nullptr; }
  void Listened();
  bool Send(std::uint64_t Connection, const std::string& Bytes);
  void Close(std::uint64_t Connection);

 private:
  struct TConnection {
    // First: a completion routine finds its connection from its OVERLAPPED.
    OVERLAPPED Read{};
    OVERLAPPED Write{};
    TWin32Channel* Owner = nullptr;
    std::uint64_t Id = 0;
    HANDLE Pipe = INVALID_HANDLE_VALUE;
    std::string In;
    std::deque<std::string> Out;
    std::size_t OutBytes = 0;
    bool Reading = false;
    bool Writing = false;
  };
  static VOID CALLBACK ReadDone(DWORD Error, DWORD Bytes, LPOVERLAPPED Overlapped);
  static VOID CALLBACK WriteDone(DWORD Error, DWORD Bytes, LPOVERLAPPED Overlapped);
  bool Listen(bool First);
  void StartRead(TConnection& Connection);
  void StartWrite(TConnection& Connection);
  // Out of the list, its pipe closed; freed once no I/O of it is pending.
  void Retire(std::uint64_t Connection, bool Tell);
  void FreeRetired();

  TChannelPeerQuery FQuery;
  TEvents FEvents;
  std::wstring FName;
  TUniqueLocal<void> FSecurity;
  TUniqueFile FListen;
  OVERLAPPED FListenOverlapped{};
  bool FListenConnected = false;
  TUniqueKernelObject FListenEvent;
  TFlatMap<std::uint64_t, std::unique_ptr<TConnection>> FConnections;
  std::vector<std::unique_ptr<TConnection>> FRetired;
  std::uint64_t FNextId = 1;
};
