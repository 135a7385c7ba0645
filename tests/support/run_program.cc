#include "support/run_program.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "support/temp_folder.h"

extern char** environ;

namespace qjbconv::testing {

RunningProgram::RunningProgram(const std::filesystem::path& program,
                               const std::filesystem::path& workingFolder,
                               const std::vector<std::string>& environment,
                               const std::vector<ResourceLimit>& limits) {
  char pattern[] = "/tmp/qjbconv-capture-XXXXXX";
  if (!::mkdtemp(pattern)) throw std::runtime_error("no capture folder");
  capture_ = pattern;
  const int out =
      ::open((capture_ / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int err =
      ::open((capture_ / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0 || err < 0) throw std::runtime_error("no capture files");

  // Ours, with `environment`'s entries in place of those of the same name ("NAME" alone
  // removes one).
  const auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  std::vector<std::string> variables;
  for (char** e = environ; *e; ++e) {
    bool replaced = false;
    for (const auto& entry : environment) replaced = replaced || nameOf(entry) == nameOf(*e);
    if (!replaced) variables.emplace_back(*e);
  }
  for (const auto& entry : environment) {
    if (entry.find('=') != std::string::npos) variables.push_back(entry);
  }
  std::vector<char*> envp;
  for (auto& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);

  const std::string path = program.string();
  const std::string folder = workingFolder.string();
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  // Limits can be set only from inside the child: from fork to exec, async-signal-safe
  // calls alone (the test may run threads).
  pid_ = ::fork();
  if (pid_ == 0) {
    bool ready = ::dup2(out, 1) == 1 && ::dup2(err, 2) == 2 && ::chdir(folder.c_str()) == 0;
    for (const auto& limit : limits) {
      const rlimit value{limit.value, limit.value};
      ready = ready && ::setrlimit(limit.resource, &value) == 0;
    }
    if (ready) ::execve(path.c_str(), argv, envp.data());
    ::_exit(127);
  }
  ::close(out);
  ::close(err);
  if (pid_ < 0) throw std::runtime_error("cannot start " + path);
}

RunningProgram::~RunningProgram() {
  if (pid_ > 0) wait();
  std::error_code ignored;
  std::filesystem::remove_all(capture_, ignored);
}

ProgramResult RunningProgram::wait() {
  int status = 0;
  rusage usage{};
  while (::wait4(pid_, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  ProgramResult result;
  result.peakResidentKiB = usage.ru_maxrss;
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.standardOutput = readAll(capture_ / "out");
  result.standardError = readAll(capture_ / "err");
  return result;
}

ProgramResult runProgram(const std::filesystem::path& program,
                         const std::filesystem::path& workingFolder,
                         const std::vector<std::string>& environment,
                         const std::vector<ResourceLimit>& limits) {
  return RunningProgram(program, workingFolder, environment, limits).wait();
}

std::filesystem::path installConverter(const std::filesystem::path& folder) {
  const auto copy = folder / "qjbconv";
  std::filesystem::copy_file(QJBCONV_EXE, copy, std::filesystem::copy_options::overwrite_existing);
  // The judges of documents are found beside the program.
  const std::filesystem::path judge = QJBCONV_JUDGE;
  for (const char* name : {"qjbconv-judge", "qjbconv-judge-packages"})
    std::filesystem::copy_file(judge.parent_path() / name, folder / name,
                               std::filesystem::copy_options::overwrite_existing);
  // And the engine's font settings, where the build has an engine.
  const auto fonts = judge.parent_path() / "qjbconv-fonts.conf";
  if (std::filesystem::exists(fonts))
    std::filesystem::copy_file(fonts, folder / fonts.filename(),
                               std::filesystem::copy_options::overwrite_existing);
  return copy;
}

std::vector<pid_t> processesMentioning(const std::string& text) {
  std::vector<pid_t> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const auto name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string cmdline = readAll(entry.path() / "cmdline");
    for (char& c : cmdline) {
      if (c == '\0') c = ' ';
    }
    if (cmdline.find(text) != std::string::npos) found.push_back(std::stoi(name));
  }
  return found;
}

}  // namespace qjbconv::testing
