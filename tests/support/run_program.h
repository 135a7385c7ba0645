#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace qjbconv::testing {

struct ProgramResult {
  int exitStatus = -1;  // -1 when it did not exit normally
  std::string standardError;
  std::string standardOutput;
};

// A program started with no arguments in a working folder, its output captured.
class RunningProgram {
 public:
  // `environment` entries ("NAME=value") take the place of this process's own of the same
  // name; an entry "NAME" alone removes that variable.
  RunningProgram(const std::filesystem::path& program, const std::filesystem::path& workingFolder,
                 const std::vector<std::string>& environment = {});
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  [[nodiscard]] pid_t pid() const { return pid_; }
  ProgramResult wait();

 private:
  std::filesystem::path capture_;
  pid_t pid_ = -1;
};

// Runs `program` with no arguments in `workingFolder` and waits for it.
ProgramResult runProgram(const std::filesystem::path& program,
                         const std::filesystem::path& workingFolder,
                         const std::vector<std::string>& environment = {});

// Copies the built converter, and the judges of documents beside it, into `folder` and
// returns the converter's path.
std::filesystem::path installConverter(const std::filesystem::path& folder);

// The processes whose command line mentions `text`.
std::vector<pid_t> processesMentioning(const std::string& text);

}  // namespace qjbconv::testing
