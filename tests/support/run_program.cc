#include "support/run_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "support/temp_folder.h"

extern char** environ;

namespace qjbconv::testing {

ProgramResult runProgram(const std::filesystem::path& program,
                         const std::filesystem::path& workingFolder) {
  TempFolder capture;
  const auto out = capture.path() / "out";
  const auto err = capture.path() / "err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
  const std::string path = program.string();
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + path);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  ProgramResult result;
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.standardOutput = readAll(out);
  result.standardError = readAll(err);
  return result;
}

std::filesystem::path installConverter(const std::filesystem::path& folder) {
  const auto copy = folder / "qjbconv";
  std::filesystem::copy_file(QJBCONV_EXE, copy, std::filesystem::copy_options::overwrite_existing);
  return copy;
}

}  // namespace qjbconv::testing
