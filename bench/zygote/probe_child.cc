#include "probe_child.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <com/sun/star/document/MacroExecMode.hpp>
#include <com/sun/star/document/UpdateDocMode.hpp>
#include <com/sun/star/document/XTypeDetection.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/lang/XMultiComponentFactory.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <com/sun/star/util/XCloseable.hpp>

#include <linux/close_range.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

#include "base/failure.h"
#include "engine/kit/kit_engine.h"
#include "engine/process/landlock.h"
#include "engine/process/socket_filter.h"
#include "engine/uno/document_io.h"
#include "engine/uno/installation.h"
#include "engine/uno/save_formats.h"
#include "engine/uno/uno_support.h"
#include "posix/unique_fd.h"

namespace qjbconv::probe {
namespace {

namespace fs = std::filesystem;
using namespace qjbconv::engine;
using css::uno::Reference;
using css::uno::UNO_QUERY_THROW;

enum Step { kNone, kNamespaces, kMounts, kLandlock, kSeccomp, kLimits, kKit, kWarmUp, kConvert };

std::int64_t cpuMicros() {
  rusage self{};
  ::getrusage(RUSAGE_SELF, &self);
  return (self.ru_utime.tv_sec + self.ru_stime.tv_sec) * 1000000LL + self.ru_utime.tv_usec +
         self.ru_stime.tv_usec;
}

void reply(int socket, int failed, int error = 0) {
  const ChildReply message{cpuMicros(), failed, error};
  (void)!::write(socket, &message, sizeof message);
}

[[noreturn]] void fail(int socket, int step) {
  reply(socket, step, errno);
  ::_exit(1);
}

bool writeWhole(const char* path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  out.close();
  return !out.fail();
}

bool enterNamespaces() {
  const int kinds = CLONE_NEWNS | CLONE_NEWNET;
  if (::unshare(kinds) == 0) return true;
  const std::string uid = std::to_string(::getuid()), gid = std::to_string(::getgid());
  if (::unshare(CLONE_NEWUSER | kinds) != 0) return false;
  return writeWhole("/proc/self/setgroups", "deny") &&
         writeWhole("/proc/self/uid_map", uid + " " + uid + " 1") &&
         writeWhole("/proc/self/gid_map", gid + " " + gid + " 1");
}

// A folder the zygote shares with every child, seen by this child with its writes going to
// its own scratch: an overlay with the shared folder below.
bool overlayOwnWrites(const fs::path& shared, const fs::path& scratch, const char* name) {
  const fs::path upper = scratch / (std::string(name) + "-upper");
  const fs::path work = scratch / (std::string(name) + "-work");
  std::error_code ignored;
  fs::create_directories(upper, ignored);
  fs::create_directories(work, ignored);
  const std::string options =
      "lowerdir=" + shared.string() + ",upperdir=" + upper.string() + ",workdir=" + work.string();
  return ::mount("overlay", shared.c_str(), "overlay", 0, options.c_str()) == 0;
}

// The kit fixed its temporary folder in the parent, shared by every child, and writes to
// its profile when it starts: each child writes to its own scratch instead. The shared
// temporary folders become read-only but for the output folder, as for today's engine.
bool mountOwnFolders(const ChildTask& task) {
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  if (!task.kitTemp.empty() && !overlayOwnWrites(task.kitTemp, task.scratch, "temp")) return false;
  if (!overlayOwnWrites(task.profile, task.scratch, "profile")) return false;
  for (const char* shared : {"/tmp", "/var/tmp"}) {
    if (::mount(shared, shared, nullptr, MS_BIND | MS_REC, nullptr) != 0) return false;
    for (const fs::path& kept : {task.outputFolder}) {
      if (kept.string().starts_with(std::string(shared) + "/") &&
          ::mount(kept.c_str(), kept.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
        return false;
    }
    if (::mount(nullptr, shared, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY | MS_NOSUID | MS_NODEV,
                nullptr) != 0)
      return false;
  }
  return true;
}

bool restrictFiles(const ChildTask& task) {
  FileAccess access;
  access.readable = {task.input.parent_path(), task.warmUp.parent_path()};
  access.writable = {task.scratch, task.outputFolder, task.profile};
  if (!task.kitTemp.empty()) access.writable.push_back(task.kitTemp);
  const posix::UniqueFd ruleset(makeEngineRuleset(access));
  if (ruleset.get() < 0 || !allowOwnProcessEntry(ruleset.get())) return false;
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
  return ::syscall(SYS_landlock_restrict_self, ruleset.get(), 0) == 0;
}

// Today's load (document_loading.cc): the filter type detection picks, read-only, no
// macros, no link updates, into a hidden frame.
Reference<css::lang::XComponent> load(const Reference<css::uno::XComponentContext>& context,
                                      const fs::path& input) {
  const rtl::OUString url = utf8ToOUString(fileUrl(input));
  Reference<css::document::XTypeDetection> detection(
      context->getServiceManager()->createInstanceWithContext("com.sun.star.document.TypeDetection",
                                                              context),
      UNO_QUERY_THROW);
  Properties descriptor = properties({property("URL", css::uno::Any(url))});
  (void)detection->queryTypeByDescriptor(descriptor, true);
  rtl::OUString filter;
  for (const auto& p : descriptor) {
    if (p.Name == "FilterName") p.Value >>= filter;
  }
  const auto desktop = css::frame::Desktop::create(context);
  return desktop->loadComponentFromURL(
      url, "_blank", 0,
      properties({
          property("FilterName", css::uno::Any(filter)),
          property("DocumentBaseURL", css::uno::Any(url)),
          property("ReadOnly", css::uno::Any(true)),
          property("MacroExecutionMode",
                   css::uno::Any(css::document::MacroExecMode::NEVER_EXECUTE)),
          property("UpdateDocMode", css::uno::Any(css::document::UpdateDocMode::NO_UPDATE)),
          property("Hidden", css::uno::Any(true)),
      }));
}

bool convert(const Reference<css::uno::XComponentContext>& context, const fs::path& input,
             const fs::path& output, int formatCode) {
  try {
    const auto document = load(context, input);
    if (!document.is()) return false;
    const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    writeDocument(document, fd, output, *exportFilterFor(formatCode));
    ::close(fd);
    Reference<css::util::XCloseable>(document, UNO_QUERY_THROW)->close(true);
    return true;
  } catch (const std::exception&) {
    return false;
  } catch (const css::uno::Exception&) {
    return false;
  }
}

const char* extensionOf(int formatCode) {
  switch (formatCode) {
    case 0:
      return ".doc";
    case 17:
      return ".pdf";
    case 23:
      return ".odt";
    default:
      return ".docx";
  }
}

}  // namespace

[[noreturn]] void runProbeChild(const ChildTask& task, int socket) {
  ::setpgid(0, 0);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  ::umask(077);
  // Of the zygote's descriptors, only the socket and standard error stay.
  if (::dup2(socket, 3) < 0) fail(socket, kNamespaces);
  socket = 3;
  ::syscall(SYS_close_range, 4U, ~0U, 0);
  ::setenv("TMPDIR", task.scratch.c_str(), 1);
  ::setenv("HOME", task.scratch.c_str(), 1);
  // PROBE_WITHOUT=n leaves out the containment from step n on, to tell which one a
  // failure comes from.
  const char* without = std::getenv("PROBE_WITHOUT");
  const int firstLeftOut = without ? std::atoi(without) : kKit;
  if (firstLeftOut > kNamespaces && !enterNamespaces()) fail(socket, kNamespaces);
  if (firstLeftOut > kMounts && !mountOwnFolders(task)) fail(socket, kMounts);
  if (firstLeftOut > kLandlock && !restrictFiles(task)) fail(socket, kLandlock);
  if (firstLeftOut > kSeccomp && !installSocketFilter(unixSocketFilter())) fail(socket, kSeccomp);
  const rlimit addressSpace{4ULL << 30, 4ULL << 30};
  if (::setrlimit(RLIMIT_AS, &addressSpace) != 0) fail(socket, kLimits);
  // Started as the zygote's children start theirs.
  Reference<css::uno::XComponentContext> context;
  try {
    context = startKitEngine(task.installation, task.profile);
  } catch (const Failure&) {
    fail(socket, kKit);
  }
  if (!convert(context, task.warmUp, task.scratch / "warm.docx", 16)) fail(socket, kWarmUp);
  reply(socket, kNone);
  char go = 0;
  if (::read(socket, &go, 1) != 1) ::_exit(1);
  const fs::path output =
      task.outputFolder / (task.input.filename().string() + "-" + std::to_string(task.formatCode) +
                           extensionOf(task.formatCode));
  if (!convert(context, task.input, output, task.formatCode)) fail(socket, kConvert);
  reply(socket, kNone);
  ::_exit(0);
}

bool readReply(int socket, ChildReply& reply) {
  return ::read(socket, &reply, sizeof reply) == static_cast<ssize_t>(sizeof reply);
}

}  // namespace qjbconv::probe
