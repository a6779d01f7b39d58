#include "gui/UWin32Channel.h"

#include <sddl.h>

#include "platform/UPorts.h"
#include "remote/UChannel.h"
#include "remote/URemoteWin32.h"

namespace {
// A reader that lets this much wait for it is let go: it cannot keep the
// tray's memory, and a client that asks without reading gains nothing.
constexpr std::size_t MostQueuedMessages = 16;
constexpr std::size_t MostQueuedBytes = 4 * MaxAnswerBytes;
constexpr DWORD PipeBuffer = 65536;
}  // namespace

TChannelPeer QueryChannelPeer(HANDLE Pipe) {
  TChannelPeer peer;
  // Wine answers TRUE and writes nothing: 0 stays "not told".
  ULONG pid = 0;
  if (GetNamedPipeClientProcessId(Pipe, &pid)) peer.Pid = pid;
  ULONG session = 0xFFFFFFFFu;
  DWORD own = 0;
  if (GetNamedPipeClientSessionId(Pipe, &session) && session != 0xFFFFFFFFu &&
      ProcessIdToSessionId(GetCurrentProcessId(), &own))
    peer.OtherSession = session != own;
  if (peer.Pid != 0) peer.Image = ProcessFileName(peer.Pid);
  return peer;
}

bool TWin32Channel::Start(const std::wstring& Name, TEvents Events) {
  Stop();
  FName = Name;
  FEvents = std::move(Events);
  // The user and SYSTEM only, and nothing inherited: the default would let
  // every user of the machine read the pipe.
  std::wstring user = CurrentUserSid();
  if (user.empty()) return false;
  std::wstring sddl = L"O:" + user + L"D:P(A;;GA;;;SY)(A;;GA;;;" + user + L")";
  PSECURITY_DESCRIPTOR security = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &security, nullptr))
    return false;
  FSecurity.Reset(security);
  return Listen(true);
}

bool TWin32Channel::Listen(bool First) {
  SECURITY_ATTRIBUTES attributes{sizeof attributes, FSecurity.Get(), FALSE};
  // The first instance claims the name: a program that made it before the
  // tray makes Kiwo's fail, rather than sharing it.
  DWORD open = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (First ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
  DWORD mode = PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS;
  FListen.Reset(CreateNamedPipeW(FName.c_str(), open, mode, PIPE_UNLIMITED_INSTANCES, PipeBuffer, PipeBuffer, 0,
                                 &attributes));
  if (!FListen) return false;
  // An event of its own for each instance: the last one's may still be
  // signalled late for the connect already heard (Wine does so), and would
  // wake the loop for a client that is not there.
  FListenEvent.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!FListenEvent) {
    FListen.Reset();
    return false;
  }
  FListenOverlapped = OVERLAPPED{};
  FListenOverlapped.hEvent = FListenEvent.Get();
  FListenConnected = false;
  if (ConnectNamedPipe(FListen.Get(), &FListenOverlapped)) {
    SetEvent(FListenEvent.Get());
    return true;
  }
  DWORD error = GetLastError();
  // Connected between the pipe's making and the call (a client that
  // waited for an instance): no connect is under way, and the loop hears
  // it as any other.
  if (error == ERROR_PIPE_CONNECTED) {
    FListenConnected = true;
    SetEvent(FListenEvent.Get());
  }
  if (error == ERROR_PIPE_CONNECTED || error == ERROR_IO_PENDING) return true;
  FListen.Reset();
  return false;
}

void TWin32Channel::Listened() {
  if (!FListen) return;
  DWORD bytes = 0;
  bool connected = FListenConnected ||
                   GetOverlappedResult(FListen.Get(), &FListenOverlapped, &bytes, FALSE) != FALSE ||
                   GetLastError() == ERROR_PIPE_CONNECTED;
  if (!connected && GetLastError() == ERROR_IO_INCOMPLETE) {
    // Woken for nothing: waited for again.
    ResetEvent(FListenEvent.Get());
    if (!HasOverlappedIoCompleted(&FListenOverlapped)) return;
    connected = GetOverlappedResult(FListen.Get(), &FListenOverlapped, &bytes, FALSE) != FALSE;
  }
  auto connection = std::make_unique<TConnection>();
  connection->Owner = this;
  connection->Id = FNextId++;
  connection->Pipe = FListen.Release();
  // The next client finds an instance listening while this one is heard.
  Listen(false);
  if (!connected) {
    // Gone before it was heard (it connected and closed at once).
    CloseHandle(connection->Pipe);
    return;
  }
  TChannelPeer peer = FQuery(connection->Pipe);
  std::uint64_t id = connection->Id;
  FConnections[id] = std::move(connection);
  // Told before anything is read: a message too long ends the connection
  // at once, and the form hears of its end after its start. The form may
  // close it (another session's) before it is read at all.
  if (FEvents.Opened) FEvents.Opened(id, peer);
  auto still = FConnections.find(id);
  if (still != FConnections.end()) StartRead(*still->second);
}

void TWin32Channel::StartRead(TConnection& Connection) {
  Connection.In.resize(MaxRequestBytes);
  Connection.Read = OVERLAPPED{};
  Connection.Read.hEvent = &Connection;  // ReadFileEx leaves hEvent to its caller
  if (ReadFileEx(Connection.Pipe, Connection.In.data(), static_cast<DWORD>(Connection.In.size()), &Connection.Read,
                 ReadDone)) {
    Connection.Reading = true;
    return;
  }
  Retire(Connection.Id, true);
}

VOID CALLBACK TWin32Channel::ReadDone(DWORD Error, DWORD Bytes, LPOVERLAPPED Overlapped) {
  auto& connection = *static_cast<TConnection*>(Overlapped->hEvent);
  TWin32Channel& self = *connection.Owner;
  connection.Reading = false;
  std::uint64_t id = connection.Id;
  if (self.FConnections.count(id) == 0) {
    self.FreeRetired();
    return;
  }
  // A message longer than a request (ERROR_MORE_DATA), a broken pipe: the
  // connection ends.
  if (Error != ERROR_SUCCESS) {
    self.Retire(id, true);
    return;
  }
  std::string message(connection.In.data(), Bytes);
  if (self.FEvents.Message) self.FEvents.Message(id, message);
  auto still = self.FConnections.find(id);
  if (still != self.FConnections.end() && !still->second->Reading) self.StartRead(*still->second);
}

bool TWin32Channel::Send(std::uint64_t Id, const std::string& Bytes) {
  auto found = FConnections.find(Id);
  if (found == FConnections.end()) return false;
  TConnection& connection = *found->second;
  if (connection.Out.size() >= MostQueuedMessages || connection.OutBytes + Bytes.size() > MostQueuedBytes) {
    Retire(Id, true);
    return false;
  }
  connection.Out.push_back(Bytes);
  connection.OutBytes += Bytes.size();
  if (!connection.Writing) StartWrite(connection);
  return FConnections.count(Id) != 0;
}

void TWin32Channel::StartWrite(TConnection& Connection) {
  if (Connection.Out.empty()) return;
  Connection.Write = OVERLAPPED{};
  Connection.Write.hEvent = &Connection;
  const std::string& next = Connection.Out.front();
  if (WriteFileEx(Connection.Pipe, next.data(), static_cast<DWORD>(next.size()), &Connection.Write, WriteDone)) {
    Connection.Writing = true;
    return;
  }
  Retire(Connection.Id, true);
}

VOID CALLBACK TWin32Channel::WriteDone(DWORD Error, DWORD, LPOVERLAPPED Overlapped) {
  auto& connection = *static_cast<TConnection*>(Overlapped->hEvent);
  TWin32Channel& self = *connection.Owner;
  connection.Writing = false;
  if (self.FConnections.count(connection.Id) == 0) {
    self.FreeRetired();
    return;
  }
  if (Error != ERROR_SUCCESS) {
    self.Retire(connection.Id, true);
    return;
  }
  connection.OutBytes -= connection.Out.front().size();
  connection.Out.pop_front();
  self.StartWrite(connection);
}

void TWin32Channel::Close(std::uint64_t Id) { Retire(Id, false); }

void TWin32Channel::Retire(std::uint64_t Id, bool Tell) {
  auto found = FConnections.find(Id);
  if (found == FConnections.end()) return;
  std::unique_ptr<TConnection> connection = std::move(found->second);
  FConnections.erase(found);
  // What is pending completes as aborted, its routine still to run: the
  // connection's memory stays until then.
  CancelIo(connection->Pipe);
  CloseHandle(connection->Pipe);
  connection->Pipe = INVALID_HANDLE_VALUE;
  FRetired.push_back(std::move(connection));
  FreeRetired();
  if (Tell && FEvents.Closed) FEvents.Closed(Id);
}

void TWin32Channel::FreeRetired() {
  std::erase_if(FRetired, [](const std::unique_ptr<TConnection>& c) { return !c->Reading && !c->Writing; });
}

void TWin32Channel::Stop() {
  FEvents = TEvents{};
  while (!FConnections.empty()) Retire(FConnections.begin()->first, false);
  if (FListen) {
    CancelIo(FListen.Get());
    FListen.Reset();
  }
  // The aborted routines run before the memory they name goes.
  for (int i = 0; i < 100 && !FRetired.empty(); ++i) SleepEx(i == 0 ? 0 : 10, TRUE);
  // Whatever Windows still owes (a routine that never came) keeps its
  // memory: leaked rather than written after free.
  for (std::unique_ptr<TConnection>& c : FRetired) (void)c.release();
  FRetired.clear();
}
