#pragma once

// The engine's child from the fork to its program (EngineProcess forks it): what the
// parent prepares for it before the fork, what the child does with it (async-signal-safe
// calls only), and what it tells the parent through its report pipe.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/process/engine_process.h"
#include "engine/process/socket_filter.h"

namespace qjbconv::engine::child_setup {

// The steps of the child's set-up, as its report names one that failed.
enum Step : std::uint8_t {
  kGroup,
  kTie,
  kSignals,
  kNull,
  kDescriptors,
  kPrivileges,
  kExec,
  kFolder
};
inline constexpr const char16_t* kStepNames[] = {
    u"its process group",   u"its tie to our life",
    u"its signal handling", u"its standard input and output",
    u"its descriptors",     u"its privileges",
    u"the program",         u"its working folder"};

// The longest the child's set-up between fork and exec may take.
inline constexpr auto kLongestSetUp = std::chrono::seconds(30);

// A shared temporary folder to make read-only in the engine's mount namespace, with the
// flags its mount has (a mount namespace of a user namespace must keep them) and the
// folders in it that stay writable. Made before the fork: the child only uses it.
struct SharedFolder {
  std::string path;
  unsigned long mountFlags = 0;
  std::vector<std::string> keptWritable;
};

// The shared temporary folders (/tmp, /var/tmp) with their mount flags, and those of
// `writable` in them.
[[nodiscard]] std::vector<SharedFolder> sharedFoldersToCover(
    const std::vector<std::filesystem::path>& writable);
// Namespaces of `kinds` of its own; without the privilege for them, a user namespace of
// its own grants it, with `uidMap` and `gidMap` ("<id> <id> 1"). Async-signal-safe.
[[nodiscard]] bool enterNamespaces(int kinds, const std::string& uidMap, const std::string& gidMap);
// In the caller's own mount namespace: `shared` read-only but for the folders kept
// writable, undone when a step fails. Async-signal-safe.
[[nodiscard]] bool makeReadOnly(const std::vector<SharedFolder>& shared);

// Everything the child needs, made by the parent before the fork: the child only reads it,
// with async-signal-safe calls, until it runs the program.
struct ChildPlan {
  ChildPlan(const std::string& toRun, const std::vector<std::string>& arguments,
            const std::vector<std::string>& environment, const Containment& contained);

  const std::string& program;
  const Containment& containment;
  std::vector<char*> argv, envp;
  SocketFilter filter, noWriteChecks;
  bool privatePipes;
  std::vector<SharedFolder> shared;
  std::string pipeFolder;
  int kinds;
  // For a user namespace of its own, where the user keeps its own ids.
  std::string uidMap, gidMap;
  pid_t parent;
};

// The child, from the fork to the program: only async-signal-safe calls. Each step that
// fails is told through `to` and ends the child; a containment the kernel lacks is told,
// and the program runs without it.
[[noreturn]] void runChild(const ChildPlan& plan, int to, int parentsEnd);

// What the child tells through its report pipe before it runs the program: a containment
// this kernel lacks (the run goes on, with a warning), or a step that failed (the child
// ends, and so does the start).
struct ChildReport {
  char kind;
  std::uint8_t step;
  int error;
};
// What the child told before it ran the program (or ended), read until its end of the
// pipe closed, under a deadline: its set-up is a few system calls, and one that hangs (a
// folder on a file system that does not answer, say) is not waited for without end.
struct ChildOutcome {
  bool networkIsolated = true, filesRestricted = true, socketsFiltered = true, pipesPrivate = true;
  std::optional<ChildReport> failed;
  bool timedOut = false;
};

ChildOutcome readChildReport(int from);

}  // namespace qjbconv::engine::child_setup
