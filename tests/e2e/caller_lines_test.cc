// What a run says to its caller besides its result, with the real engine: a setting that
// does not read is warned about once with the value used and the job goes on; a copy of
// the program without its judge or its keeper says which is missing and where it was
// looked for; an output another user owns in a sticky folder says the folder's rule.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/converter.h"
#include "e2e/engine_support.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

namespace qjbconv {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

using CallerLines = EngineTest;

TEST_F(CallerLines, ASettingThatDoesNotReadIsWarnedAboutOnceAndTheJobGoesOn) {
  const auto input = document("sources/heading.rtf");
  const struct {
    std::string setting, warning;
  } cases[] = {
      {"QJBCONV_TIMEOUT=abc",
       "QJBCONV_TIMEOUT=abc is not a positive whole number of seconds; "
       "300 is used"},
      {"QJBCONV_TIMEOUT=0.5",
       "QJBCONV_TIMEOUT=0.5 is not a positive whole number of seconds; "
       "300 is used"},
      {"QJBCONV_TIMEOUT=5s",
       "QJBCONV_TIMEOUT=5s is not a positive whole number of seconds; "
       "300 is used"},
      {"QJBCONV_TIMEOUT=999999999",
       "QJBCONV_TIMEOUT=999999999 is more than 86400 seconds; "
       "86400 is used"},
      {"QJBCONV_MEMORY_LIMIT=2GiB",
       "QJBCONV_MEMORY_LIMIT=2GiB is not a positive whole number of "
       "MiB; {default} is used"},
      {"QJBCONV_WARM=0.5",
       "QJBCONV_WARM=0.5 is not a positive whole number of seconds; warm "
       "spares are off"},
  };
  int number = 0;
  for (const auto& c : cases) {
    converter.extraEnvironment = {c.setting};
    const auto output = docs.path() / (std::to_string(++number) + ".docx");
    const auto result = converter.convert(input, output, "16");
    EXPECT_EQ(result.exitStatus, 0) << c.setting << ": " << result.standardError;
    EXPECT_TRUE(fs::exists(output)) << c.setting;
    std::string said = result.standardError;
    // The memory limit's default is the smaller of 4096 MiB and half the machine's memory.
    if (const auto at = said.find("; ");
        c.setting.starts_with("QJBCONV_MEMORY_LIMIT") && at != std::string::npos) {
      const auto digits = said.find(' ', at + 2);
      said.replace(at + 2, digits - at - 2, "{default}");
    }
    EXPECT_EQ(said, "qjbconv: warning: " + c.warning + "\n") << c.setting;
  }
}

// Spares asked for, in a copy of the program that has neither helper beside it: the job
// converts cold, and the caller learns why no spare will ever serve it.
TEST_F(CallerLines, ACopyWithoutItsHelpersSaysWhichIsMissingAndWhereItWasLookedFor) {
  const fs::path app = converter.program().parent_path();
  fs::remove(app / "qjbconv-judge");
  ASSERT_FALSE(fs::exists(app / "qjbconv-keeper"));
  converter.extraEnvironment = {"QJBCONV_WARM=5", "QJBCONV_WARM_SPARES=many"};
  const std::set<std::string> told = {
      "qjbconv: warning: no judge of documents at " + (app / "qjbconv-judge").string() +
          " (No such file or directory): warm spares serve no run, and a password-protected "
          "document is not told from one the engine cannot read",
      "qjbconv: warning: no keeper of spares at " + (app / "qjbconv-keeper").string() +
          " (No such file or directory): warm spares need it beside the program",
      "qjbconv: warning: QJBCONV_WARM_SPARES=many is not a positive whole number of spares; 1 "
      "is used",
  };
  for (const char* output : {"1.docx", "2.docx"}) {
    const auto result =
        converter.convert(document("sources/heading.rtf"), docs.path() / output, "16");
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    EXPECT_TRUE(fs::exists(docs.path() / output));
    const auto lines = linesOf(result.standardError);
    // Each once, in whatever order the run came to it.
    EXPECT_EQ(lines.size(), told.size()) << result.standardError;
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()), told) << result.standardError;
  }
}

// Replacing a file in a sticky folder is for its owner and the folder's: run as a third
// user, as the superuser the rule would not bind.
TEST_F(CallerLines, AnotherUsersFileInAStickyFolderSaysTheFoldersRule) {
  constexpr uid_t kCaller = 61234, kOwner = 61235;
  const fs::path setpriv = "/usr/bin/setpriv";
  ASSERT_TRUE(fs::exists(setpriv)) << "the test runs the program as another user with setpriv "
                                      "(util-linux)";
  const fs::path app = converter.program().parent_path();
  testing::TempFolder home;
  const fs::path sticky = docs.path() / "shared";
  fs::create_directory(sticky);
  ASSERT_EQ(::chmod(sticky.c_str(), 01777), 0);
  const auto input = sticky / "in.rtf";
  fs::copy_file(document("sources/heading.rtf"), input);
  const auto output = sticky / "theirs.docx";
  std::ofstream(output) << "theirs";
  ASSERT_EQ(::chown(output.c_str(), kOwner, kOwner), 0);
  for (const fs::path& folder : {app, converter.cache(), converter.temp(), home.path()}) {
    ASSERT_EQ(::chown(folder.c_str(), kCaller, kCaller), 0) << folder;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
      ASSERT_EQ(::lchown(entry.path().c_str(), kCaller, kCaller), 0) << entry.path();
  }
  ASSERT_EQ(::chmod(docs.path().c_str(), 0755), 0);
  const auto asCaller = home.write(
      "as-caller", "#!/bin/sh\nexec " + setpriv.string() + " --reuid=" + std::to_string(kCaller) +
                       " --regid=" + std::to_string(kCaller) + " --clear-groups " +
                       converter.program().string() + "\n");
  ASSERT_EQ(::chmod(asCaller.c_str(), 0755), 0);
  converter.writeJob(input, output, "16");
  auto environment = converter.environment();
  environment.push_back("HOME=" + home.path().string());
  const auto result = testing::runProgram(asCaller, docs.path(), environment);
  EXPECT_EQ(result.exitStatus, 2) << result.standardError;
  EXPECT_EQ(result.standardError, "qjbconv: cannot write " + output.string() +
                                      ": it belongs to another user in a sticky folder, which "
                                      "lets only its owner replace it\n");
  EXPECT_EQ(testing::readAll(output), "theirs");
  EXPECT_TRUE(converter.jobFileGone());
}

}  // namespace
}  // namespace qjbconv
