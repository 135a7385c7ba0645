// Warm spares forked from the zygote of the engine's kit (qjbconv-zygote beside the
// keeper): what they convert against what a cold run converts, one document per child,
// and nothing left once the keeper ends (the fixture's end looks).
#include <gtest/gtest.h>
#include <signal.h>

#include <set>
#include <string>
#include <tuple>

#include "e2e/warm_spares.h"
#include "support/package_parts.h"

namespace qjbconv {
namespace {

using testing::eventually;

class ZygoteSpares : public WarmSpares {
 protected:
  void SetUp() override {
    WarmSpares::SetUp();
    ASSERT_TRUE(fs::exists(QJBCONV_ZYGOTE))
        << "the zygote's program was not built: install libreofficekit-dev "
           "(scripts/install-deps.sh)";
    fs::copy_file(QJBCONV_ZYGOTE, converter.program().parent_path() / "qjbconv-zygote",
                  fs::copy_options::overwrite_existing);
  }

  // The keeper's end ends its zygote and the zygote's children too.
  void TearDown() override {
    WarmSpares::TearDown();
    EXPECT_TRUE(eventually([&] { return zygoteProcesses().empty(); }));
  }

  // The zygote and its children: their command lines name the keeper's folder for it in
  // the converter's temporary folder.
  std::set<pid_t> zygoteProcesses() const {
    std::set<pid_t> found;
    for (const pid_t pid : testing::processesMentioning(converter.temp().string())) {
      if (testing::readAll("/proc/" + std::to_string(pid) + "/cmdline").find("qjbconv-zygote") !=
          std::string::npos)
        found.insert(pid);
    }
    return found;
  }
};

// What a warm run's output holds that a cold run's must hold alike: a package's main part,
// else the text.
std::string content(const Converter& converter, const fs::path& output) {
  if (output.extension() == ".docx") return testing::partOf(output, "word/document.xml");
  if (output.extension() == ".odt") return testing::partOf(output, "content.xml");
  return converter.textOf(output);
}

TEST_F(ZygoteSpares, WarmRunsConvertWithAChildOfTheZygoteEachAsColdRunsDo) {
  ASSERT_TRUE(firstRunConverts());
  Converter cold;
  TempFolder coldDocs;
  std::set<std::string> seen;
  for (const auto& [input, output, code] :
       {std::tuple{document("sources/formatting.rtf"), "1.docx", "16"},
        std::tuple{document("heading.doc"), "2.odt", "23"},
        std::tuple{document("tables.docx"), "3.pdf", "17"},
        std::tuple{document("layout.doc"), "4.doc", "0"}}) {
    SCOPED_TRACE(output);
    ASSERT_EQ(cold.convert(input, coldDocs.path() / output, code).exitStatus, 0);
    const auto spare = awaitSpare(converter, seen);
    ASSERT_TRUE(spare.has_value()) << "no spare was left for the next run";
    seen.insert(*spare);
    const auto zygote = zygoteProcesses();
    ASSERT_GE(zygote.size(), 2u) << "no zygote with a child";
    EXPECT_TRUE(engines(converter).empty()) << "an engine of the keeper's own runs";
    const auto result = converter.convert(input, docs.path() / output, code);
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    EXPECT_EQ(result.standardError, "");
    EXPECT_FALSE(waitingSpares(converter.shelf()).count(*spare)) << "the spare was not claimed";
    EXPECT_TRUE(eventually([&] {
      const auto now = zygoteProcesses();
      return std::any_of(zygote.begin(), zygote.end(), [&](pid_t pid) { return !now.count(pid); });
    })) << "the child that served the run still runs";
    EXPECT_EQ(content(converter, docs.path() / output), content(cold, coldDocs.path() / output));
  }
}

// A zygote that ends (killed here with its child) gives way to engines of the keeper's
// own: the spare lost with it is replaced by one, which converts the next run.
TEST_F(ZygoteSpares, AfterTheZygoteEndsSparesAreEnginesOfTheKeepersOwn) {
  ASSERT_TRUE(firstRunConverts());
  const auto lost = awaitSpare(converter);
  ASSERT_TRUE(lost.has_value());
  const auto zygote = zygoteProcesses();
  ASSERT_FALSE(zygote.empty());
  for (const pid_t pid : zygote) ::kill(pid, SIGKILL);
  EXPECT_TRUE(eventually([&] { return zygoteProcesses().empty() && !engines(converter).empty(); }))
      << "no engine of the keeper's own replaced the zygote's child";
  ASSERT_TRUE(awaitSpare(converter, {*lost}).has_value());
  expectConverted(converter.convert(document("sources/heading.rtf"), docs.path() / "1.docx", "16"),
                  docs.path() / "1.docx", "Heading 2");
}

}  // namespace
}  // namespace qjbconv
