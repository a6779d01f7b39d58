// What "kiwo status" prints of an answer and its holds, as text and as JSON,
// and the sentence for a refusal.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "remote/URemote.h"
#include "settings/USettingKeys.h"

// The sentence kiwo.com says for a reason, or empty for None.
std::string ReasonText(TRemoteReason Reason);
// kiwo.com's exit status for an answer.
int ExitStatusFor(const TRemoteAnswer& Answer);

// "keep-pc-awake, 1:29:59 left" or the JSON object of "kiwo status --json".
// With Holds (from the list), one more line per hold, and "holds" in JSON.
std::string StatusLine(const TRemoteAnswer& Answer, const std::vector<THoldInfo>& Holds = {});
// With Policies, "policies": each setting the organization sets, its
// value and where it is set.
std::string StatusJson(const TRemoteAnswer& Answer, const std::vector<THoldInfo>& Holds = {},
                       const std::vector<TPolicy>& Policies = {});
std::string JsonString(std::string_view Text);
