#pragma once

#include "platform/platform.h"

namespace qjbconv::job {

inline constexpr char16_t kJobFileName[] = u"WORK.QJB";

// The whole run: reads WORK.QJB beside the executable, removes the stale output,
// converts, removes the job file and ends the process through `platform`.
// `uncHostUnreachable` is the caller's memory of an unreachable network host.
void runJob(Platform& platform, bool& uncHostUnreachable);

}  // namespace qjbconv::job
