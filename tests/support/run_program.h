#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace qjbconv::testing {

struct ProgramResult {
  int exitStatus = -1;  // -1 when it did not exit normally
  std::string standardError;
  std::string standardOutput;
  long peakResidentKiB = 0;  // the most memory it held at once, as the kernel counted it
};

// A resource limit a caller sets for the program it starts (soft and hard alike).
struct ResourceLimit {
  int resource;
  rlim_t value;
};

// A program started with no arguments in a working folder, its output captured.
class RunningProgram {
 public:
  // `environment` entries ("NAME=value") take the place of this process's own of the same
  // name; an entry "NAME" alone removes that variable. `limits` bind the program alone.
  RunningProgram(const std::filesystem::path& program, const std::filesystem::path& workingFolder,
                 const std::vector<std::string>& environment = {},
                 const std::vector<ResourceLimit>& limits = {});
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
                         const std::vector<std::string>& environment = {},
                         const std::vector<ResourceLimit>& limits = {});

// Copies the built converter, and the judges of documents beside it, into `folder` and
// returns the converter's path.
std::filesystem::path installConverter(const std::filesystem::path& folder);

// The processes whose command line mentions `text`.
std::vector<pid_t> processesMentioning(const std::string& text);

}  // namespace qjbconv::testing
