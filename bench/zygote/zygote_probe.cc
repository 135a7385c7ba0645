// Measures engines forked from one pre-initialised LibreOfficeKit: a parent pre-initialises
// the kit once, then forks one child per document; each child shuts itself in as today's
// engine process is shut in (namespaces, read-only shared temporary folders, Landlock,
// the socket filter, an address-space limit), starts its engine in-process, warms up on a
// small document, says it is ready, then converts one document through UNO with today's
// load arguments and export filters, and ends.
//
// Usage: qjbconv-zygote-probe PROFILE_FOLDER WARM_UP_DOCUMENT OUTPUT_FOLDER
//                              INPUT:FORMAT_CODE...
// Prints one line per child: its processor time to ready and for the document, its
// private memory while it waits, the document's wall time; and the parent's resident
// memory before and after.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/utf8.h"
#include "engine/kit/kit_engine.h"
#include "probe_child.h"

namespace fs = std::filesystem;
using namespace qjbconv::probe;

namespace {

constexpr const char* kInstallation = "/usr/lib/libreoffice/program";

long fieldKiB(const std::string& file, const std::string& prefix) {
  std::ifstream in(file);
  std::string line;
  long total = 0;
  while (std::getline(in, line)) {
    if (line.rfind(prefix, 0) == 0) total += std::atol(line.c_str() + line.find(':') + 1);
  }
  return total;
}

double seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

std::string onlyEntry(const fs::path& folder) {
  std::string found;
  for (const auto& entry : fs::directory_iterator(folder)) found = entry.path().string();
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s PROFILE WARM_UP OUTPUT_FOLDER INPUT:FORMAT...\n", argv[0]);
    return 2;
  }
  const fs::path profile = fs::absolute(argv[1]);
  const fs::path zygoteTemp = fs::absolute(argv[3]) / "zygote-tmp";
  fs::create_directories(zygoteTemp);
  ::setenv("TMPDIR", zygoteTemp.c_str(), 1);
  // The kit reads its configuration from the default user installation, whatever profile
  // it is given: PROFILE must be XDG_CONFIG_HOME/libreoffice/4.
  ::setenv("XDG_CONFIG_HOME", profile.parent_path().parent_path().c_str(), 1);
  ::setenv("SAL_USE_VCLPLUGIN", "svp", 1);

  const auto preinitStart = std::chrono::steady_clock::now();
  auto preinitEnd = preinitStart;
  try {
    qjbconv::engine::preinitKit(kInstallation, profile);
    preinitEnd = std::chrono::steady_clock::now();
    // The zygote's own wait for one thread: a fork before it would leave the child a lock
    // the pre-initialisation's helper thread held.
    qjbconv::engine::awaitOneThread();
  } catch (const qjbconv::Failure& failure) {
    std::fprintf(stderr, "the kit: %s\n", qjbconv::toUtf8(failure.explanation()).c_str());
    return 1;
  }
  const auto singleThreaded = std::chrono::steady_clock::now();
  rusage self{};
  ::getrusage(RUSAGE_SELF, &self);
  std::printf("preinit: %.3f s wall, %.3f s CPU; single-threaded %.3f s later; parent RSS %ld kB\n",
              seconds(preinitEnd - preinitStart),
              static_cast<double>(self.ru_utime.tv_sec + self.ru_stime.tv_sec) +
                  static_cast<double>(self.ru_utime.tv_usec + self.ru_stime.tv_usec) / 1e6,
              seconds(singleThreaded - preinitEnd), fieldKiB("/proc/self/status", "VmRSS"));
  const std::string kitTemp = onlyEntry(zygoteTemp);
  std::printf("kit's temporary folder: %s\n", kitTemp.c_str());

  ChildTask task;
  task.installation = kInstallation;
  task.profile = profile;
  task.kitTemp = kitTemp;
  task.warmUp = fs::absolute(argv[2]);
  task.outputFolder = fs::absolute(argv[3]);
  std::printf("%-40s %6s %9s %9s %9s %9s %8s\n", "document:format", "status", "readyCPU",
              "readyWall", "private", "docCPU", "docWall");
  int failures = 0;
  for (int i = 4; i < argc; ++i) {
    const std::string item = argv[i];
    const auto colon = item.rfind(':');
    task.input = fs::absolute(item.substr(0, colon));
    task.formatCode = std::atoi(item.c_str() + colon + 1);
    task.scratch = zygoteTemp.parent_path() / ("child-" + std::to_string(i));
    fs::create_directories(task.scratch);
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 1;
    const auto forked = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(pair[0]);
      runProbeChild(task, pair[1]);
    }
    ::close(pair[1]);
    ChildReply ready{}, done{};
    const bool gotReady = readReply(pair[0], ready) && ready.failed == 0;
    const auto readyAt = std::chrono::steady_clock::now();
    const std::string proc = "/proc/" + std::to_string(child);
    const long privateKiB = fieldKiB(proc + "/smaps_rollup", "Private_");
    if (std::getenv("PROBE_SHOW_MEMORY"))
      std::printf("  rss %ld kB, pss %ld kB, anonymous %ld kB\n",
                  fieldKiB(proc + "/smaps_rollup", "Rss"), fieldKiB(proc + "/smaps_rollup", "Pss:"),
                  fieldKiB(proc + "/smaps_rollup", "Anonymous"));
    const auto sent = std::chrono::steady_clock::now();
    bool gotDone = gotReady && ::write(pair[0], "G", 1) == 1 && readReply(pair[0], done);
    const auto doneAt = std::chrono::steady_clock::now();
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(pair[0]);
    gotDone = gotDone && done.failed == 0;
    failures += !gotDone;
    std::printf("%-40s %6s %8.3fs %8.3fs %7ldMB %8.3fs %7.3fs\n",
                (task.input.filename().string() + ":" + std::to_string(task.formatCode)).c_str(),
                gotDone ? "ok" : (gotReady ? "FAILED" : "NOTUP"),
                static_cast<double>(ready.cpuMicros) / 1e6, seconds(readyAt - forked),
                privateKiB / 1024, static_cast<double>(done.cpuMicros - ready.cpuMicros) / 1e6,
                seconds(doneAt - sent));
    if (!gotDone)
      std::printf("  child status %d, step %d errno %d\n", status,
                  gotReady && ready.failed == 0 ? done.failed : ready.failed,
                  gotReady && ready.failed == 0 ? done.error : ready.error);
    fs::remove_all(task.scratch);
  }
  std::printf("parent RSS after %d children: %ld kB; kit temporary folder left: %s\n", argc - 4,
              fieldKiB("/proc/self/status", "VmRSS"), fs::exists(kitTemp) ? "yes" : "no");
  return failures == 0 ? 0 : 1;
}
