// Runs under the resource limits a caller sets: each is honoured, named when it stops the
// job, and binds a run the same whether a spare is waiting or not.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "e2e/converter.h"
#include "e2e/spare_support.h"
#include "e2e/warm_spares.h"

namespace qjbconv {
namespace {

// An RTF of plain numbered paragraphs (about 40 bytes each): one that suits a spare, and
// whose conversion writes files of about its size.
fs::path longRtf(const fs::path& folder, int paragraphs) {
  const auto path = folder / "long.rtf";
  std::ofstream rtf(path, std::ios::binary);
  rtf << "{\\rtf1\\ansi ";
  for (int i = 0; i < paragraphs; ++i) rtf << "\\par paragraph" << i << " lorem ipsum dolor ";
  rtf << "}";
  return path;
}

constexpr int kParagraphs = 35000;  // 1.4 MB
constexpr rlim_t kSmallFileSize = 200000;

using CallerLimits = WarmSpares;

// The run reads a warm-eligible document into a memory file for its judge: past the
// caller's file-size limit that write fails, it does not kill the run (status 153, no
// line, the job file left). The document then goes cold, where the engine ends under the
// limit, and the line says so.
TEST_F(CallerLimits, ADocumentPastTheFileSizeLimitEndsTheJobInOneLineThatNamesIt) {
  const auto input = longRtf(docs.path(), kParagraphs);
  converter.limits = {{RLIMIT_FSIZE, kSmallFileSize}};
  const auto result = converter.convert(input, docs.path() / "long.docx", "16");
  EXPECT_EQ(result.exitStatus, 2) << result.standardError;
  EXPECT_EQ(result.standardError.find("qjbconv: cannot convert " + input.string() + ": "), 0u)
      << result.standardError;
  EXPECT_NE(result.standardError.find("the caller's file-size limit of 200000 bytes"),
            std::string::npos)
      << result.standardError;
  EXPECT_EQ(std::count(result.standardError.begin(), result.standardError.end(), '\n'), 1);
  EXPECT_TRUE(converter.jobFileGone());
}

// A keeper started by a run under a small file-size limit holds its engines to it: a later
// run without that limit is not served by them, and converts what they could not.
TEST_F(CallerLimits, ASpareUnderAnotherFileSizeLimitDoesNotServeTheRun) {
  converter.limits = {{RLIMIT_FSIZE, kSmallFileSize}};
  ASSERT_TRUE(firstRunConverts());
  ASSERT_TRUE(awaitSpare(converter).has_value()) << "no spare was left for the next run";
  converter.limits.clear();
  const auto output = docs.path() / "long.docx";
  expectConverted(converter.convert(longRtf(docs.path(), kParagraphs), output, "16"), output,
                  "paragraph34999 lorem");
}

// A caller's limit below what an engine needs ends the job before an engine starts, with
// the line that names it, whether a spare (started without that limit) waits or not.
TEST_F(CallerLimits, ALimitBelowAnEnginesNeedIsNamedWarmAsCold) {
  const struct {
    testing::ResourceLimit limit;
    std::string said;
  } cases[] = {
#ifndef QJBCONV_SANITIZED  // (a sanitized program maps terabytes of shadow memory)
      {{RLIMIT_AS, 400u << 20},
       "the caller's limit of 400 MiB of address space is below the 1024 MiB an engine needs"},
#endif
      {{RLIMIT_NOFILE, 24}, "the caller's limit of 24 open files is below the 64 an engine needs"},
  };
  ASSERT_TRUE(firstRunConverts());
  std::set<std::string> seen;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    Converter cold;
    cold.limits = {c.limit};
    const auto coldResult =
        cold.convert(document("sources/heading.rtf"), docs.path() / "cold.docx", "16");
    const auto spare = awaitSpare(converter, seen);
    ASSERT_TRUE(spare.has_value()) << "no spare waits";
    seen.insert(*spare);
    converter.limits = {c.limit};
    const auto warmResult =
        converter.convert(document("sources/heading.rtf"), docs.path() / "warm.docx", "16");
    converter.limits.clear();
    for (const auto& result : {coldResult, warmResult}) {
      EXPECT_EQ(result.exitStatus, 2);
      EXPECT_EQ(result.standardError, "qjbconv: cannot start the engine: " + c.said + "\n");
    }
    EXPECT_TRUE(cold.jobFileGone());
    EXPECT_TRUE(converter.jobFileGone());
    cold.expectNothingLeft();
  }
}

}  // namespace
}  // namespace qjbconv
