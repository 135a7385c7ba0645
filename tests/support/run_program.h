#pragma once

#include <filesystem>
#include <string>

namespace qjbconv::testing {

struct ProgramResult {
  int exitStatus = -1;  // -1 when it did not exit normally
  std::string standardError;
  std::string standardOutput;
};

// Runs `program` with no arguments in `workingFolder` and waits for it.
ProgramResult runProgram(const std::filesystem::path& program,
                         const std::filesystem::path& workingFolder);

// Copies the built converter into `folder` and returns the copy's path.
std::filesystem::path installConverter(const std::filesystem::path& folder);

}  // namespace qjbconv::testing
