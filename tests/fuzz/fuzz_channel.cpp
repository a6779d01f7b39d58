// The channel's messages on arbitrary bytes, as any program of the user's
// may write them: the reader never fails on its input, and what decodes
// encodes to what decodes the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "remote/UChannel.h"
#include "tray/UHolds.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  ParseJson(bytes);
  if (std::optional<TRemoteRequest> request = DecodeRequest(bytes)) {
    if (IsYourName(request->Who)) std::abort();
    std::optional<TRemoteRequest> again = DecodeRequest(EncodeRequest(*request));
    if (!again || !(*again == *request)) std::abort();
  }
  if (std::optional<TChannelAnswer> answer = DecodeAnswer(bytes)) {
    std::optional<TChannelAnswer> again = DecodeAnswer(EncodeAnswer(answer->Answer, answer->Holds, answer->Policies));
    if (!again) std::abort();
  }
  DecodeLetGo(bytes);
  std::vector<TProgramHoldRecord> records = DecodeProgramHolds(bytes);
  if (DecodeProgramHolds(EncodeProgramHolds(records)) != records) std::abort();
  return 0;
}
