#include "engine/warm/claim.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "engine/process/judge.h"
#include "engine/process/leased_folder.h"
#include "engine/process/limits.h"
#include "engine/process/random_name.h"
#include "engine/warm/user_shelf.h"
#include "posix/environment.h"
#include "posix/private_folder.h"
#include "posix/write_all.h"

namespace qjbconv::engine {
namespace {

namespace fs = std::filesystem;
using posix::UniqueFd;
using Clock = std::chrono::steady_clock;

// The most a run spends on the warm path (judging its document, asking keepers) before it
// converts cold: a small part of what a cold start costs, within the run's time.
constexpr auto kLongestWarmAttempt = std::chrono::seconds(2);

// The keeper's folder, when it is one a keeper of this user made: a real folder of the
// user's, private, named as a run's own (in the keeper's temporary folder, which may not
// be this run's).
bool isKeepersFolder(const fs::path& scratch) {
  return scratch.is_absolute() && scratch.filename().string().starts_with(kScratchPrefix) &&
         posix::isUsersOwnFolder(posix::openFolderItself(scratch).get(),
                                 posix::Privacy::kOnlyTheUser);
}

// The whole of a document up to a size a spare is worth it for; nothing for a larger or
// unreadable one.
std::optional<std::string> readSmallDocument(const fs::path& input) {
  constexpr std::uintmax_t kLargest = 64u << 20;
  std::error_code error;
  const auto size = fs::file_size(input, error);
  if (error || size > kLargest) return std::nullopt;
  std::ifstream file(input, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (!file.good() && !file.eof()) return std::nullopt;
  return bytes;
}

// The document's copy in a folder of its own in the inbox, under its own name: the engine
// detects a document's type from both, as it would from the original.
std::optional<fs::path> copyIntoInbox(const fs::path& name, const std::string& document,
                                      const fs::path& scratch) {
  std::error_code error;
  // Only the document's own folder is made: an inbox its keeper has taken down already is
  // not made again.
  const fs::path folder = scratch / kInbox / unguessableName();
  if (!fs::create_directory(folder, error) || error) return std::nullopt;
  fs::permissions(folder, fs::perms::owner_all, error);
  const fs::path copy = folder / name;
  const UniqueFd file(
      ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file || !posix::writeAll(file.get(), document)) return std::nullopt;
  return copy;
}

}  // namespace

std::optional<WarmStart> claimSpareFor(const fs::path& input, Clock::time_point runDeadline) {
  if (!warmSeconds()) return std::nullopt;
  const auto document = readSmallDocument(input);
  const auto deadline = std::min(runDeadline, Clock::now() + kLongestWarmAttempt);
  // Judged apart, in a box: a document that cannot be judged converts cold.
  if (!document ||
      askJudgeAbout(judgeProgram(), Question::kSuitsASpare, *document, deadline) != true)
    return std::nullopt;
  return claimSpareForJudged(input.filename(), *document, deadline);
}

std::optional<WarmStart> claimSpareForJudged(const fs::path& name, const std::string& document,
                                             Clock::time_point deadline) {
  if (!warmSeconds()) return std::nullopt;
  const auto shelf = userShelf();
  if (!shelf) return std::nullopt;
  auto spare = claimSpare(*shelf, deadline);
  if (!spare) return std::nullopt;
  // A spare held to other limits than this run's would not be this run's engine; let go,
  // it is ended, and the run converts cold.
  const auto details = decodeDetails(spare->details);
  // Nor would one that writes dates, times and numbers otherwise.
  if (!details || details->limits != limitsFromEnvironment() ||
      details->localeAndZone != posix::localeAndZone() || !isKeepersFolder(details->scratch))
    return std::nullopt;
  const auto copy = copyIntoInbox(name, document, details->scratch);
  if (!copy) return std::nullopt;
  return WarmStart{ClaimedEngine{*details, std::move(spare->connection)}, *copy};
}

void noteRunInProgress() noexcept {
  try {
    static UniqueFd held;  // for the rest of the run; released at its end
    if (held || !warmSeconds()) return;
    if (const auto shelf = userShelf()) held = holdARunsPlace(*shelf);
  } catch (...) {
    // A spare may then be prepared while this run converts.
  }
}

}  // namespace qjbconv::engine
