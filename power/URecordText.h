// The texts of what Kiwo keeps on record in the settings file: a plan or a
// power mode as a GUID, a power mode with its source, a lid action with its
// plan. Each reader takes what a user or an earlier version may have written
// and gives nothing for anything else.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "power/UPowerOps.h"

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hex.
std::string PlanGuidToText(const TPowerGuid& Guid);
// The forms a user or powercfg writes: with or without braces, hex of either
// case, blanks around it ignored; nothing else.
std::optional<TPowerGuid> PlanGuidFromText(const std::string& Text);

// One entry of the saved power modes: "{GUID};mains" or "{GUID};battery"; an
// entry without a source (written by hand) goes back on either. The value
// holds one entry per source, separated by commas.
struct TOverlayRecord {
  TPowerGuid Overlay;
  TPowerSource Source;
};
std::string OverlayRecordToText(const TOverlayRecord& Record);
std::optional<TOverlayRecord> OverlayRecordFromText(const std::string& Text);

// What closing the lid did in a plan, for each source ([mains (AC),
// battery (DC)]) where Kiwo made it do nothing; "{plan};ac=N;dc=N" on file.
struct TLidActionRecord {
  TPowerGuid Plan;
  std::array<std::optional<std::uint32_t>, 2> User;
};
std::string LidRecordToText(const TLidActionRecord& Record);
// Nothing for a text that does not parse or names no source.
std::optional<TLidActionRecord> LidRecordFromText(const std::string& Text);

// [mains, battery]: the index of a source in the per-source arrays. A source
// Windows cannot tell is taken as mains, where desktops are.
inline constexpr std::size_t SourceIndex(TPowerSource Source) { return Source == TPowerSource::Battery ? 1 : 0; }
inline constexpr TPowerSource SourceOf(std::size_t Index) {
  return Index == 1 ? TPowerSource::Battery : TPowerSource::Mains;
}
inline constexpr TPowerSource KnownSource(TPowerSource Source) { return SourceOf(SourceIndex(Source)); }
