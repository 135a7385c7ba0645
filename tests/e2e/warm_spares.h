#pragma once

// Warm spares: runs of one user with QJBCONV_WARM set, the keeper and its spare engines.
// What the tests of the runs that spares serve and of the keeper share.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>

#include "e2e/converter.h"
#include "e2e/engine_support.h"
#include "e2e/spare_support.h"
#include "engine/uno/pipe_names.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

namespace qjbconv {

using namespace std::chrono_literals;

// The spares on a shelf, ready or still warming.
inline std::size_t offeredSpares(const fs::path& shelf) {
  std::size_t count = 0;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(shelf, error)) {
    const auto name = entry.path().filename().string();
    if (name.starts_with("ready-") || name.starts_with("warming-")) ++count;
  }
  return count;
}

inline std::set<pid_t> engines(const Converter& converter) {
  const auto found = testing::processesMentioning(converter.cache().string());
  return {found.begin(), found.end()};
}

inline bool running(pid_t pid) {
  return ::kill(pid, 0) == 0 &&
         !testing::readAll("/proc/" + std::to_string(pid) + "/cmdline").empty();
}

// A run leaves young folders and pipes alone (they may be a starting run's): what a killed
// process left is made a minute old, as if the next run came a minute later.
inline void ageWhatTheDeadLeft(const Converter& converter) {
  const auto aMinuteAgo = fs::file_time_type::clock::now() - 1min;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(converter.temp()))
    fs::last_write_time(entry.path(), aMinuteAgo, ignored);
  for (const auto& entry : fs::directory_iterator("/tmp")) {
    const auto name = entry.path().filename().string();
    const auto at = name.find(engine::kConnectionPipePrefix);
    if (at != std::string::npos && testing::processesMentioning(name.substr(at)).empty())
      fs::last_write_time(entry.path(), aMinuteAgo, ignored);
  }
}

class WarmSpares : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(QJBCONV_KEEPER)) << "the keeper's program was not built";
    converter.keepWarmSpares(60);
  }
  // However a test ends, its keeper ends, and with it everything of its spares.
  void TearDown() override {
    EXPECT_TRUE(endKeepers(converter));
    converter.expectNothingLeft();
  }

  void expectConverted(const testing::ProgramResult& result, const fs::path& output,
                       const std::string& text) {
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    EXPECT_EQ(result.standardError, "");
    EXPECT_NE(converter.textOf(output).find(text), std::string::npos) << output;
  }

  // The user's first run: cold, and it leaves a keeper behind.
  bool firstRunConverts() {
    return converter.convert(document("sources/heading.rtf"), docs.path() / "0.docx", "16")
               .exitStatus == 0;
  }

  // Two runs started together by two callers of the user (each its own folder and job
  // file, the same cache and spares): both convert.
  void convertTwoAtOnce() {
    Converter second;
    second.extraEnvironment = converter.extraEnvironment;
    second.extraEnvironment.push_back("XDG_CACHE_HOME=" + converter.cache().string());
    second.keepWarmSpares(60);
    auto first = converter.start(document("sources/formatting.rtf"), docs.path() / "1.docx", "16");
    auto other = second.start(document("sources/footnote.rtf"), docs.path() / "2.docx", "16");
    const auto firstResult = first->wait();
    const auto otherResult = other->wait();
    expectConverted(firstResult, docs.path() / "1.docx", "This is a test of formatting");
    expectConverted(otherResult, docs.path() / "2.docx", "landmark study");
  }

  Converter converter;
  TempFolder docs;
};

}  // namespace qjbconv
