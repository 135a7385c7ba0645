#include "engine/kit/kit_child.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/kit/kit_engine.h"
#include "engine/process/engine_child.h"
#include "engine/process/landlock.h"
#include "engine/process/limits.h"
#include "engine/process/socket_filter.h"
#include "engine/shelf/frames.h"
#include "engine/shelf/handover.h"
#include "engine/shelf/sealed_document.h"
#include "engine/uno/document_io.h"
#include "engine/uno/save_formats.h"
#include "engine/warm/warm_up.h"
#include "posix/unique_fd.h"

namespace qjbconv::engine {
namespace {

namespace fs = std::filesystem;

// The profile as this child sees it: its writes (the engine's lock, its extensions'
// synchronisation) go to its scratch folder, never to the zygote's copy.
bool overlayOwnWrites(const fs::path& shared, const fs::path& scratch) {
  const fs::path upper = scratch / "profile-writes", work = scratch / "profile-work";
  if (::mkdir(upper.c_str(), 0700) != 0 || ::mkdir(work.c_str(), 0700) != 0) return false;
  const std::string options =
      "lowerdir=" + shared.string() + ",upperdir=" + upper.string() + ",workdir=" + work.string();
  return ::mount("overlay", shared.c_str(), "overlay", 0, options.c_str()) == 0;
}

// Today's containment of an engine (engine_child.cc), for an engine in this process: its
// own user, mount and network namespaces, the shared temporary folders read-only, the
// engine's Landlock rules with the scratch folder and the profile writable, and the
// socket filter. False when a part of it cannot be set up: such a child is not used.
bool shutIn(const KitSettings& kit, const fs::path& scratch) {
  const std::string uid = std::to_string(::getuid()) + " " + std::to_string(::getuid()) + " 1";
  const std::string gid = std::to_string(::getgid()) + " " + std::to_string(::getgid()) + " 1";
  if (!child_setup::enterNamespaces(CLONE_NEWNS | CLONE_NEWNET, uid, gid)) return false;
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  if (!overlayOwnWrites(kit.profile, scratch)) return false;
  if (!child_setup::makeReadOnly(child_setup::sharedFoldersToCover({scratch}))) return false;
  FileAccess access;
  access.writable = {scratch, kit.profile};
  const posix::UniqueFd ruleset(makeEngineRuleset(access));
  if (!ruleset || !allowOwnProcessEntry(ruleset.get())) return false;
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
  if (::syscall(SYS_landlock_restrict_self, ruleset.get(), 0) != 0) return false;
  return installSocketFilter(unixSocketFilter());
}

// The engine may map at most the memory limit beyond what the zygote had mapped: an
// engine of our own is ended by its supervisor once it holds more than the limit, this one
// fails its allocations there (and so ends; the run then converts with an engine of its
// own, which reports the limit as a cold run does).
bool boundAddressSpace(const EngineLimits& limits) {
  unsigned long long pages = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "re")) {
    if (std::fscanf(statm, "%llu", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  if (pages == 0) return false;
  const auto mapped = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
  const rlim_t bound = mapped + static_cast<rlim_t>(limits.memoryMiB) * 1024 * 1024;
  rlimit current{};
  if (::getrlimit(RLIMIT_AS, &current) != 0) return false;
  if (current.rlim_cur != RLIM_INFINITY && current.rlim_cur < bound) return true;
  const rlimit limit{bound,
                     current.rlim_max == RLIM_INFINITY ? bound : std::min(bound, current.rlim_max)};
  return ::setrlimit(RLIMIT_AS, &limit) == 0;
}

std::vector<std::int32_t> formatCodes(const std::string& word) {
  std::vector<std::int32_t> codes;
  const char* at = word.data();
  const char* end = word.data() + word.size();
  while (at < end) {
    std::int32_t code = 0;
    const auto [next, error] = std::from_chars(at, end, code);
    if (error != std::errc{}) break;
    codes.push_back(code);
    at = next + (next < end && *next == ',');
  }
  return codes;
}

[[noreturn]] void endWith(int channel, const Failure& failure) {
  (void)sendFrame(channel, encodeAnswer({failure}));
  ::_exit(1);
}

// A run's one document, as a spare of the keeper's own serves it (spare.cc).
class OneDocument {
 public:
  explicit OneDocument(EngineSession& session) : session_(session) {}

  void serve(const ServedRequest& request, int descriptor) {
    if (request.kind == ServedRequest::Kind::kOpen) {
      if (document_.is()) throw Failure(failures::kInvalidCall, u"a spare opens one document");
      fs::path copy;
      try {
        copy = copyIntoInbox(session_.scratch() / kInbox, request.name, descriptor);
      } catch (Failure& failure) {
        throw std::move(failure).as(Failure::Ending::kEngineEnded);
      }
      document_ = openDocument(session_, copy, request.password, request.original);
      return;
    }
    if (!document_.is()) throw Failure(failures::kAutomationError, u"no document is open");
    const auto filter = exportFilterFor(request.code);
    if (!filter) throw Failure(failures::kInvalidCall, u"not a format a spare saves in");
    saveDocument(session_, document_, descriptor, request.output, *filter);
  }

 private:
  EngineSession& session_;
  com::sun::star::uno::Reference<com::sun::star::lang::XComponent> document_;
};

}  // namespace

void runKitChild(const KitSettings& kit, int channel, const fs::path& scratch,
                 const std::string& word) {
  ::umask(077);
  // Its engine's temporary files, and whatever it keeps in a home, in its scratch folder.
  // Changed before anything reads the environment on another thread: a child forked from
  // the zygote, which forks only with one thread (awaitOneThread), has this thread alone
  // until its engine starts below.
  ::setenv("TMPDIR", scratch.c_str(), 1);
  ::setenv("HOME", scratch.c_str(), 1);
  const EngineLimits limits = limitsFromEnvironment();
  if (!shutIn(kit, scratch) || !boundAddressSpace(limits))
    endWith(channel, Failure(failures::kCannotCreateObject)
                         .in(u"the spare's engine")
                         .because(u"it could not be shut in")
                         .as(Failure::Ending::kNotStarted));
  try {
    EngineSession session({startKitEngine(kit.installation, kit.profile), scratch, limits,
                           std::chrono::steady_clock::now() + limits.time});
    if (::mkdir((scratch / kInbox).c_str(), 0700) != 0)
      throw Failure(failures::kCannotCreateObject, u"the spare's inbox");
    WarmUp warming(session, formatCodes(word));
    OneDocument document(session);
    if (!sendFrame(channel, "ready")) ::_exit(0);
    for (;;) {
      Frame frame;
      if (receiveFrame(channel, std::chrono::steady_clock::time_point::max(), frame) !=
          FrameWait::kReceived)
        ::_exit(0);
      std::string answer;
      if (frame.text == "warm") {
        (void)warming.next([] { return false; });
        answer = warming.done() ? "done" : "step";
      } else if (const auto request = decodeRequest(frame.text)) {
        try {
          document.serve(*request, frame.descriptor.get());
          answer = encodeAnswer({});
        } catch (const Failure& failure) {
          answer = encodeAnswer({failure});
        }
      } else {
        ::_exit(1);
      }
      if (!sendFrame(channel, answer)) ::_exit(0);
    }
  } catch (const Failure& failure) {
    endWith(channel, failure);
  } catch (...) {
    endWith(channel, Failure(failures::kAutomationError, u"the spare's engine failed"));
  }
}

}  // namespace qjbconv::engine
