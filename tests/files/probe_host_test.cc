// Esiste and CancellaFile on the host's own file system, in a temporary folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "job/form1.h"
#include "support/host_files.h"
#include "support/temp_folder.h"
#include "support/u16.h"

namespace qjbconv {
namespace {

namespace fs = std::filesystem;
using testing::u16;

class HostProbe : public ::testing::Test {
 protected:
  std::u16string name(const std::string& leaf) {
    return u16(temp.path().string()) + u"\\" + u16(leaf);
  }
  testing::TempFolder temp;
  Form1 form;
};

TEST_F(HostProbe, AnswersForRealFiles) {
  temp.write("full.doc", "content");
  temp.write("empty.doc", "");
  testing::markHidden(temp.write(".hidden.doc", "content"));
  const auto readOnly = temp.write("readonly.doc", "content");
  fs::permissions(readOnly, fs::perms::owner_write, fs::perm_options::remove);
  fs::create_directory(temp.path() / "folder.doc");
  struct Case {
    std::string leaf;
    bool lung, expected;
  } cases[] = {
      {"full.doc", true, true},      {"empty.doc", false, true},    {"empty.doc", true, false},
      {".hidden.doc", false, false}, {"readonly.doc", false, true}, {"folder.doc", false, false},
      {"missing.doc", false, false}, {"*.doc", false, true},        {"e*.doc", true, false},
  };
  for (const auto& c : cases) EXPECT_EQ(form.Esiste(name(c.leaf), c.lung), c.expected) << c.leaf;
  EXPECT_FALSE(form.UncHostUnreachable());
}

TEST_F(HostProbe, CancellaFileLeavesWhatItCannotRemove) {
  temp.write("a.tmp", "x");
  temp.write("b.tmp", "x");
  const auto readOnly = temp.write("r.tmp", "x");
  fs::permissions(readOnly, fs::perms::owner_write, fs::perm_options::remove);
  form.CancellaFile(Variant::text(name("*.tmp")));
  EXPECT_FALSE(fs::exists(temp.path() / "a.tmp"));
  EXPECT_FALSE(fs::exists(temp.path() / "b.tmp"));
  EXPECT_TRUE(fs::exists(readOnly));
  form.CancellaFile(Variant::text(name("r.tmp")));
  form.CancellaFile(Variant::text(name("missing.tmp")));
  EXPECT_TRUE(fs::exists(readOnly));
}

}  // namespace
}  // namespace qjbconv
