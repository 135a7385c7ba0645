#include "engine/uno/spares.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "base/time_limit.h"
#include "base/utf8.h"
#include "engine/process/random_name.h"
#include "engine/process/spare_shelf.h"
#include "engine/uno/document_io.h"
#include "engine/uno/profile_cache.h"
#include "engine/uno/save_formats.h"

extern char** environ;

namespace qjbconv::engine {
namespace {

namespace fs = std::filesystem;
using posix::UniqueFd;
using Clock = std::chrono::steady_clock;

constexpr char kKeeperProgram[] = "qjbconv-keeper";
constexpr char kKeeperLock[] = "keeper.lock";
constexpr char kInbox[] = "inbox";
constexpr char kRunsLock[] = "runs.lock";
// How long no run must have converted before a spare is prepared.
constexpr auto kQuietBeforePreparing = std::chrono::milliseconds(300);

// The shelf checks itself and everything in it; of the cache folder around it only the
// folder itself counts (the profiles in it are checked by the runs that use them).
std::optional<SpareShelf> userShelf() {
  const auto cache = userCacheFolderItself();
  if (!cache) return std::nullopt;
  return SpareShelf::open(*cache / "spares");
}

// What a keeper tells the run that claims its spare, one "name=value" per line.
std::string describe(const EngineSession& engine) {
  return "pipe=" + engine.pipeName() + "\nscratch=" + engine.scratch().string() +
         "\ntime=" + std::to_string(engine.limits().time.count()) +
         "\nmemory=" + std::to_string(engine.limits().memoryMiB) + "\n";
}

std::string valueOf(const std::string& details, const std::string& name) {
  const std::string key = name + "=";
  for (std::size_t at = 0; at < details.size();) {
    const auto end = details.find('\n', at);
    const std::string line = details.substr(at, end == std::string::npos ? end : end - at);
    if (line.rfind(key, 0) == 0) return line.substr(key.size());
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return {};
}

// The keeper's folder, when it is one a keeper of this user made: a real folder of the
// user's, private, named as a run's own (in the keeper's temporary folder, which may not
// be this run's).
bool isKeepersFolder(const fs::path& scratch) {
  struct stat info {};
  return scratch.is_absolute() && scratch.filename().string().rfind(kScratchPrefix, 0) == 0 &&
         ::lstat(scratch.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
         info.st_uid == ::getuid() && (info.st_mode & 07777) == 0700;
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
  const fs::path folder = scratch / kInbox / unguessableName();
  if (!fs::create_directories(folder, error) || error) return std::nullopt;
  fs::permissions(folder, fs::perms::owner_all, error);
  const fs::path copy = folder / name;
  const UniqueFd file(
      ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file) return std::nullopt;
  for (std::size_t written = 0; written < document.size();) {
    const ssize_t step = ::write(file.get(), document.data() + written, document.size() - written);
    if (step < 0 && errno == EINTR) continue;
    if (step <= 0) return std::nullopt;
    written += static_cast<std::size_t>(step);
  }
  return copy;
}

// A small document with the parts the engine's filters are slowest to load the first time:
// formatted text, a list, a table and a picture (a PNG of one pixel).
constexpr char kWarmDocument[] =
    "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Times New Roman;}{\\f1 Arial;}}\n"
    "{\\pard\\b Warm\\b0  up, {\\i with} {\\f1 fonts}.\\par}\n"
    "{\\pard\\fi-360\\li720 \\bullet\\tab one\\par}\n"
    "\\trowd\\cellx2000\\cellx4000\\intbl a\\cell b\\cell\\row\n"
    "\\pard{\\pict\\pngblip\\picw1\\pich1\\picwgoal720\\pichgoal720 "
    "89504e470d0a1a0a0000000d49484452000000010000000108060000001f"
    "15c4890000000d49444154789c63f8cfc0f01f00050001ff89993d1d0000000049454e44ae426082}\\par\n"
    "\\pard\\par}\n";

// Loads and saves what runs load and save most (RTF, DOCX, DOC and ODT in; DOCX and PDF
// out), so that the first real document is served by filters already loaded.
void warmUp(EngineSession& engine) {
  const fs::path folder = engine.scratch() / "warm";
  fs::create_directories(folder);
  std::ofstream(folder / "warm.rtf") << kWarmDocument;
  const auto roundTrip = [&](const fs::path& input,
                             const std::vector<std::pair<int, const char*>>& outputs) {
    auto model = loadDocument(engine, input, u"");
    engine.documentOpened();
    for (const auto& [code, extension] : outputs) {
      storeDocument(model, folder / (std::string("warm-out.") + extension), *exportFilterFor(code),
                    engine.scratch());
    }
    engine.closeLater(model);
    engine.closeWhatIsDone();
  };
  constexpr int kDocx = 16, kDoc = 0, kOdt = 23, kPdf = 17;
  roundTrip(folder / "warm.rtf", {{kDocx, "docx"}, {kDoc, "doc"}, {kOdt, "odt"}, {kPdf, "pdf"}});
  for (const char* extension : {"docx", "doc", "odt"}) {
    const fs::path input = folder / (std::string("warm.") + extension);
    fs::rename(folder / (std::string("warm-out.") + extension), input);
    roundTrip(input, {{kDocx, "docx"}, {kPdf, "pdf"}});
  }
  fs::remove_all(folder);
}

// Serves the run that claimed the spare until it lets the spare go, ends, or passes a
// limit; a limit reached is told to the run, in one line, before its engine is ended.
void serveClaim(EngineSession& engine, int claim) {
  const auto until = Clock::now() + engine.limits().time;
  const auto tell = [&](const std::u16string& reason) {
    const std::string line = toUtf8(reason) + "\n";
    (void)::send(claim, line.data(), line.size(), MSG_NOSIGNAL);
  };
  for (;;) {
    pollfd waiting{claim, POLLIN, 0};
    if (::poll(&waiting, 1, 50) > 0) {
      std::array<char, 64> ignored{};
      const ssize_t got = ::recv(claim, ignored.data(), ignored.size(), MSG_DONTWAIT);
      if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) return;  // the run ended
    }
    if (const auto reason = engine.stopReason(); !reason.empty()) return tell(reason);
    if (engine.ended()) return;
    if (Clock::now() >= until) return tell(timeLimitReached(engine.limits()));
  }
}

// The environment a keeper needs: where the user's files are, the language, and our own
// settings; nothing else of the run's.
std::vector<std::string> keeperEnvironment() {
  std::vector<std::string> kept;
  for (char** entry = environ; *entry; ++entry) {
    const std::string variable = *entry;
    const std::string name = variable.substr(0, variable.find('='));
    if (name == "PATH" || name == "HOME" || name == "XDG_CACHE_HOME" || name == "TMPDIR" ||
        name == "LANG" || name == "LANGUAGE" || name == "TZ" || name.rfind("LC_", 0) == 0 ||
        name.rfind("QJBCONV_", 0) == 0)
      kept.push_back(variable);
  }
  return kept;
}

// Runs that convert hold the shelf's runs lock shared; the keeper tries it exclusively.
UniqueFd openRunsLock(const SpareShelf& shelf) {
  return UniqueFd(
      ::openat(shelf.descriptor(), kRunsLock, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
}

// Waits until no run of the user has converted for a moment: a spare prepared while runs
// come one after another would take the processor from them, and they would not wait for
// it. False when that moment did not come within `warm`.
bool awaitQuiet(const SpareShelf& shelf, std::chrono::seconds warm) {
  const UniqueFd runs = openRunsLock(shelf);
  if (!runs) return true;  // nothing to tell by: prepare at once
  const auto giveUp = Clock::now() + warm;
  auto quietSince = Clock::now();
  for (;;) {
    if (::flock(runs.get(), LOCK_EX | LOCK_NB) == 0) {
      ::flock(runs.get(), LOCK_UN);
      if (Clock::now() - quietSince >= kQuietBeforePreparing) return true;
    } else {
      quietSince = Clock::now();
    }
    if (Clock::now() >= giveUp) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Whether a keeper holds the shelf (it holds its lock as long as it runs).
bool keeperRuns(const SpareShelf& shelf) {
  const UniqueFd lock(::openat(shelf.descriptor(), kKeeperLock, O_RDWR | O_NOFOLLOW | O_CLOEXEC));
  if (!lock) return false;
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) return false;  // released as it closes
  return errno == EWOULDBLOCK;
}

}  // namespace

std::optional<std::chrono::seconds> warmSeconds() {
  const auto seconds = positiveWholeNumberFromEnvironment("QJBCONV_WARM");
  if (!seconds) return std::nullopt;
  return std::chrono::seconds(static_cast<std::chrono::seconds::rep>(*seconds));
}

std::optional<WarmStart> claimSpareFor(const fs::path& input) {
  if (!warmSeconds()) return std::nullopt;
  const auto document = readSmallDocument(input);
  if (!document || !suitsASpare(*document)) return std::nullopt;
  return claimSpareForJudged(input.filename(), *document);
}

std::optional<WarmStart> claimSpareForJudged(const fs::path& name, const std::string& document) {
  if (!warmSeconds()) return std::nullopt;
  const auto shelf = userShelf();
  if (!shelf) return std::nullopt;
  auto spare = claimSpare(*shelf);
  if (!spare) return std::nullopt;
  // A spare held to other limits than this run's would not be this run's engine; let go,
  // it is ended, and the run converts cold.
  const EngineLimits limits = limitsFromEnvironment();
  const fs::path scratch = valueOf(spare->details, "scratch");
  const std::string pipe = valueOf(spare->details, "pipe");
  if (valueOf(spare->details, "time") != std::to_string(limits.time.count()) ||
      valueOf(spare->details, "memory") != std::to_string(limits.memoryMiB) || pipe.empty() ||
      !isKeepersFolder(scratch))
    return std::nullopt;
  const auto copy = copyIntoInbox(name, document, scratch);
  if (!copy) return std::nullopt;
  return WarmStart{ClaimedEngine{pipe, scratch, limits, std::move(spare->connection)}, *copy};
}

void noteRunInProgress() noexcept {
  try {
    static UniqueFd held;  // for the rest of the run; released at its end
    if (held || !warmSeconds()) return;
    const auto shelf = userShelf();
    if (!shelf) return;
    UniqueFd runs = openRunsLock(*shelf);
    if (!runs) return;
    // A keeper looking holds it exclusively for an instant; a run never waits long for it.
    for (int attempt = 0; attempt < 5; ++attempt) {
      if (::flock(runs.get(), LOCK_SH | LOCK_NB) == 0) {
        held = std::move(runs);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  } catch (...) {
    // A spare may then be prepared while this run converts.
  }
}

void startKeeper() noexcept {
  try {
    if (!warmSeconds()) return;
    // A keeper that runs already goes on alone: another would only find it there and end,
    // at the cost of the processor the next run needs.
    const auto shelf = userShelf();
    if (!shelf || keeperRuns(*shelf)) return;
    std::array<char, PATH_MAX> self{};
    const ssize_t length = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
    if (length <= 0) return;
    const std::string program =
        (fs::path(std::string(self.data(), static_cast<std::size_t>(length))).parent_path() /
         kKeeperProgram)
            .string();
    if (::access(program.c_str(), X_OK) != 0) return;
    const std::vector<std::string> environment = keeperEnvironment();
    std::vector<char*> envp;
    for (const auto& variable : environment) envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    // A session of its own in the root folder, nothing of ours but /dev/null, signals as
    // new; started without copying this process (a copy of it costs several milliseconds)
    // and never waited for: it outlives the run.
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (::posix_spawn_file_actions_init(&actions) != 0) return;
    if (::posix_spawnattr_init(&attributes) != 0) {
      ::posix_spawn_file_actions_destroy(&actions);
      return;
    }
    sigset_t none, defaults;
    ::sigemptyset(&none);
    ::sigemptyset(&defaults);
    ::sigaddset(&defaults, SIGPIPE);
    const bool ready =
        ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDWR, 0) == 0 &&
        ::posix_spawn_file_actions_adddup2(&actions, 0, 1) == 0 &&
        ::posix_spawn_file_actions_adddup2(&actions, 0, 2) == 0 &&
        ::posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0 &&
        ::posix_spawn_file_actions_addchdir_np(&actions, "/") == 0 &&
        ::posix_spawnattr_setsigmask(&attributes, &none) == 0 &&
        ::posix_spawnattr_setsigdefault(&attributes, &defaults) == 0 &&
        ::posix_spawnattr_setflags(
            &attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
    pid_t keeper = 0;
    if (ready)
      (void)::posix_spawn(&keeper, program.c_str(), &actions, &attributes, argv, envp.data());
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
  } catch (...) {
    // No spare for the next run: it converts cold.
  }
}

int keepSpares() {
  const auto warm = warmSeconds();
  if (!warm) return 0;
  const auto shelf = userShelf();
  if (!shelf) return 0;
  // One keeper per user: a second one has nothing to do.
  const UniqueFd lock(
      ::openat(shelf->descriptor(), kKeeperLock, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!lock || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) return 0;
  for (;;) {
    if (!awaitQuiet(*shelf, *warm)) return 0;
    EngineSession engine(FileAccess{}, *warm);
    fs::create_directory(engine.scratch() / kInbox);
    warmUp(engine);
    SpareOffer offer(*shelf, unguessableName());
    const auto claim = offer.awaitClaim(*warm, describe(engine), {});
    if (!claim) return 0;  // not claimed in time: the engine ends with its folders
    serveClaim(engine, claim->get());
  }
}

}  // namespace qjbconv::engine
