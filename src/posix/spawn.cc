#include "posix/spawn.h"

#include <spawn.h>

#include <string_view>
#include <utility>

#include "posix/encoding.h"
#include "posix/posix_error.h"

namespace qjbconv::posix {
namespace {

// The set-up's parts, destroyed however the start ends.
struct SpawnParts {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  bool haveActions = false;
  bool haveAttributes = false;
  ~SpawnParts() {
    if (haveAttributes) ::posix_spawnattr_destroy(&attributes);
    if (haveActions) ::posix_spawn_file_actions_destroy(&actions);
  }
};

[[noreturn]] void failAt(int error, std::string_view step, const std::string& program) {
  throw posixFailure(error, program).in(fromAnsi(program) + u" (" + fromAnsi(step) + u")");
}

}  // namespace

SpawnSetUp& SpawnSetUp::open(int fd, std::string path, int flags) {
  steps_.push_back({Kind::kOpen, fd, flags, std::move(path)});
  return *this;
}

SpawnSetUp& SpawnSetUp::duplicate(int from, int to) {
  steps_.push_back({Kind::kDuplicate, to, from, {}});
  return *this;
}

SpawnSetUp& SpawnSetUp::closeFrom(int lowest) {
  steps_.push_back({Kind::kCloseFrom, lowest, -1, {}});
  return *this;
}

SpawnSetUp& SpawnSetUp::workIn(std::string folder) {
  steps_.push_back({Kind::kWorkIn, -1, -1, std::move(folder)});
  return *this;
}

SpawnSetUp& SpawnSetUp::signalsAsNew(const sigset_t& toDefault) {
  signalsAsNew_ = true;
  toDefault_ = toDefault;
  return *this;
}

SpawnSetUp& SpawnSetUp::newSession() {
  newSession_ = true;
  return *this;
}

pid_t spawn(const std::string& program, char* const arguments[], char* const environment[],
            const SpawnSetUp& setUp) {
  SpawnParts parts;
  const auto check = [&](int error, std::string_view step) {
    if (error != 0) failAt(error, step, program);
  };
  check(::posix_spawn_file_actions_init(&parts.actions), "its descriptors' set-up");
  parts.haveActions = true;
  check(::posix_spawnattr_init(&parts.attributes), "its attributes' set-up");
  parts.haveAttributes = true;
  for (const auto& step : setUp.steps_) {
    switch (step.kind) {
      case SpawnSetUp::Kind::kOpen:
        check(::posix_spawn_file_actions_addopen(&parts.actions, step.fd, step.path.c_str(),
                                                 step.other, 0),
              "opening " + step.path + " as descriptor " + std::to_string(step.fd));
        break;
      case SpawnSetUp::Kind::kDuplicate:
        check(::posix_spawn_file_actions_adddup2(&parts.actions, step.other, step.fd),
              "descriptor " + std::to_string(step.other) + " as " + std::to_string(step.fd));
        break;
      case SpawnSetUp::Kind::kCloseFrom:
        check(::posix_spawn_file_actions_addclosefrom_np(&parts.actions, step.fd),
              "closing descriptors from " + std::to_string(step.fd));
        break;
      case SpawnSetUp::Kind::kWorkIn:
        check(::posix_spawn_file_actions_addchdir_np(&parts.actions, step.path.c_str()),
              "working in " + step.path);
        break;
    }
  }
  short flags = 0;
  if (setUp.signalsAsNew_) {
    sigset_t none;
    ::sigemptyset(&none);
    check(::posix_spawnattr_setsigmask(&parts.attributes, &none), "its signal mask");
    check(::posix_spawnattr_setsigdefault(&parts.attributes, &setUp.toDefault_),
          "its signals' default handling");
    flags |= POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  }
  if (setUp.newSession_) flags |= POSIX_SPAWN_SETSID;
  check(::posix_spawnattr_setflags(&parts.attributes, flags), "its attributes");
  pid_t started = -1;
  check(::posix_spawn(&started, program.c_str(), &parts.actions, &parts.attributes, arguments,
                      environment),
        "its start");
  return started;
}

}  // namespace qjbconv::posix
