#pragma once

#include "platform/platform.h"

namespace qjbconv::job {

inline constexpr char16_t kJobFileName[] = u"WORK.QJB";

// The whole run: reads WORK.QJB beside the executable, removes the stale output,
// converts, removes the job file and ends the process through `platform`: status 0 when
// the job was converted or there was none, 2 (after telling the caller why) when a job
// was handled but not converted. A failure it does not handle leaves it.
// `uncHostUnreachable` is the caller's memory of an unreachable network host.
void runJob(Platform& platform, bool& uncHostUnreachable);

}  // namespace qjbconv::job
