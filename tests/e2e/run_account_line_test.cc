// The run's account through the built program, on runs that need no engine: one line
// after everything else when QJBCONV_VERBOSE is 1, none otherwise, and the status as
// without it.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/temp_folder.h"

namespace qjbconv {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

class RunAccountLineTest : public ::testing::Test {
 protected:
  testing::ProgramResult run(const std::string& verbose) {
    return testing::runProgram(exe, docs.path(), {verbose});
  }
  void writeJob(const std::string& line) { app.write("WORK.QJB", line); }

  TempFolder app;
  TempFolder docs;
  fs::path exe = testing::installConverter(app.path());
};

// The runs' own lines and statuses: a missing input (2), a job file that cannot be read
// (1), no job at all (0).
struct Run {
  const char* name;
  std::string job;  // none when empty and `noJob`
  bool noJob;
  int status;
};

std::vector<Run> runs(const fs::path& docs) {
  return {{"a missing input", docs.string() + "/missing.rtf|" + docs.string() + "/o.docx|16|0\r\n",
           false, 2},
          {"an empty job file", "", false, 1},
          {"no job file", "", true, 0}};
}

TEST_F(RunAccountLineTest, WithTheSettingTheRunEndsWithItsAccountAndItsOwnStatus) {
  const std::regex account("qjbconv: account: path=none total_ms=[0-9]+ status=([0-9]+)\n");
  for (const auto& r : runs(docs.path())) {
    SCOPED_TRACE(r.name);
    if (!r.noJob) writeJob(r.job);
    const auto without = run("QJBCONV_VERBOSE");
    fs::remove(app.path() / "WORK.QJB");
    if (!r.noJob) writeJob(r.job);
    const auto with = run("QJBCONV_VERBOSE=1");
    fs::remove(app.path() / "WORK.QJB");
    EXPECT_EQ(with.exitStatus, r.status);
    EXPECT_EQ(without.exitStatus, r.status);
    // The run's own lines first, unchanged; then the account, last, with the same status.
    ASSERT_TRUE(with.standardError.starts_with(without.standardError)) << with.standardError;
    const std::string added = with.standardError.substr(without.standardError.size());
    std::smatch said;
    ASSERT_TRUE(std::regex_match(added, said, account)) << added;
    EXPECT_EQ(said[1].str(), std::to_string(r.status));
    EXPECT_EQ(with.standardOutput, "");
  }
}

TEST_F(RunAccountLineTest, AnyOtherSettingGivesNoAccount) {
  const auto missing = runs(docs.path())[0];
  for (const char* setting : {"QJBCONV_VERBOSE", "QJBCONV_VERBOSE=0", "QJBCONV_VERBOSE=",
                              "QJBCONV_VERBOSE=yes", "QJBCONV_VERBOSE=11", "QJBCONV_VERBOSE= 1"}) {
    writeJob(missing.job);
    const auto result = run(setting);
    EXPECT_EQ(result.exitStatus, 2) << setting;
    EXPECT_EQ(result.standardError, "qjbconv: cannot convert " + docs.path().string() +
                                        "/missing.rtf: no such document\n")
        << setting;
  }
}

}  // namespace
}  // namespace qjbconv
