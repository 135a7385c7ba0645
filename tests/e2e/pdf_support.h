#pragma once
// What the PDF and password tests share: poppler's tools run on a PDF, a password file,
// and a run with settings.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "e2e/converter.h"
#include "e2e/engine_support.h"

namespace qjbconv {

// What `command` writes on its standard output; the test fails when it cannot be run.
inline std::string outputOf(const std::string& command) {
  std::string text;
  FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (!pipe) {
    ADD_FAILURE() << "cannot run " << command;
    return text;
  }
  char chunk[4096];
  while (const std::size_t got = std::fread(chunk, 1, sizeof chunk, pipe)) text.append(chunk, got);
  const int status = ::pclose(pipe);
  EXPECT_EQ(status, 0) << command
                       << " failed: is poppler-utils installed (scripts/install-deps.sh)?";
  return text;
}

inline std::string quoted(const fs::path& path) {
  return "'" + path.string() + "'";
}

// The pages pdfinfo counts.
inline int pagesOf(const fs::path& pdf) {
  std::smatch match;
  const std::string info = outputOf("pdfinfo " + quoted(pdf));
  return std::regex_search(info, match, std::regex(R"(Pages:\s+(\d+))")) ? std::stoi(match[1]) : -1;
}

// A file holding `line`, of `mode`.
inline fs::path passwordFile(const fs::path& folder, const std::string& name,
                             const std::string& line, mode_t mode = 0600) {
  const auto path = folder / name;
  std::ofstream(path) << line << "\n";
  ::chmod(path.c_str(), mode);
  return path;
}

class PdfOptions : public EngineTest {
 protected:
  testing::ProgramResult convertWith(const fs::path& input, const fs::path& output,
                                     const std::vector<std::string>& settings,
                                     const std::string& code = "17") {
    converter.extraEnvironment = settings;
    return converter.convert(input, output, code);
  }
  fs::path pdf = docs.path() / "out.pdf";
};

}  // namespace qjbconv
