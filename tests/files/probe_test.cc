#include <gtest/gtest.h>

#include "fakes/fake_platform.h"
#include "files/probe.h"
#include "job/form1.h"
#include "support/u16.h"

namespace qjbconv {
namespace {

using testing::FakeFileSystem;
using testing::FakePlatform;
using Op = FakeFileSystem::Op;

const std::u16string kNumericShare = u"\\\\192.168.0.7\\share\\doc.rtf";
const std::u16string kOtherNumericShare = u"\\\\172.16.9.9\\docs\\x.rtf";

class ProbeTest : public ::testing::Test {
 protected:
  FakePlatform fake;
  Form1 form{fake.platform};

  void makeUnreachable() {
    fake.files.failOn(Op::kFind, kNumericShare, 52);
    ASSERT_FALSE(form.Esiste(kNumericShare));
    ASSERT_TRUE(form.UncHostUnreachable());
  }
};

TEST_F(ProbeTest, AnswersForPlainFilesOnly) {
  fake.files.addFile(u"C:\\d\\full.txt", u"x");
  fake.files.addFile(u"C:\\d\\empty.txt");
  fake.files.addFile(u"C:\\d\\hidden.txt", u"x", {.hidden = true});
  fake.files.addFile(u"C:\\d\\system.txt", u"x", {.system = true});
  fake.files.addFile(u"C:\\d\\readonly.txt", u"x", {.readOnly = true});
  fake.files.addFolder(u"C:\\d\\folder");
  struct Case {
    std::u16string name;
    bool lung, expected;
  } cases[] = {
      {u"C:\\d\\full.txt", false, true},
      {u"C:\\d\\full.txt", true, true},
      {u"C:\\d\\empty.txt", false, true},
      {u"C:\\d\\empty.txt", true, false},
      {u"C:\\d\\hidden.txt", false, false},
      {u"C:\\d\\system.txt", false, false},
      {u"C:\\d\\readonly.txt", false, true},
      {u"C:\\d\\folder", false, false},
      {u"C:\\d\\missing.txt", false, false},
      {u"C:\\d\\*.txt", false, true},
      {u"C:\\d\\*.txt", true, false},  // a length cannot be read for a pattern
      {u"C:\\d\\", false, false},
      {u"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(form.Esiste(c.name, c.lung), c.expected)
        << testing::printable(c.name) << " " << c.lung;
  }
}

TEST_F(ProbeTest, NumericAddressForm) {
  EXPECT_TRUE(files::isNumericAddressNetworkName(u"\\\\192.168.0.7\\share"));
  EXPECT_TRUE(files::isNumericAddressNetworkName(u"\\\\192.16"));
  EXPECT_FALSE(files::isNumericAddressNetworkName(u"\\\\10.0.0.7\\share"));
  EXPECT_FALSE(files::isNumericAddressNetworkName(u"\\\\server\\share"));
  EXPECT_FALSE(files::isNumericAddressNetworkName(u"\\192.168.0.7\\share"));
}

TEST_F(ProbeTest, RemembersAnUnreachableNumericHostUntilAnotherKindOfNameIsProbed) {
  makeUnreachable();
  // Any numeric-address name is now answered without a look-up, even an existing file.
  fake.files.addFile(kOtherNumericShare, u"x");
  fake.files.lookups.clear();
  EXPECT_FALSE(form.Esiste(kOtherNumericShare));
  EXPECT_TRUE(fake.files.lookups.empty());
  EXPECT_TRUE(form.UncHostUnreachable());

  // Empty names and names ending in "\" neither look up nor clear the memory.
  EXPECT_FALSE(form.Esiste(u""));
  EXPECT_FALSE(form.Esiste(u"C:\\d\\"));
  EXPECT_TRUE(form.UncHostUnreachable());

  // A probe of an ordinary name clears it, whatever it answers.
  EXPECT_FALSE(form.Esiste(u"C:\\missing.txt"));
  EXPECT_FALSE(form.UncHostUnreachable());
  EXPECT_TRUE(form.Esiste(kOtherNumericShare));
  EXPECT_EQ(fake.files.lookups.back(), kOtherNumericShare);
}

TEST_F(ProbeTest, FailureFiftyTwoOnTheLengthReadAlsoSetsTheMemory) {
  fake.files.addFile(kNumericShare, u"x");
  fake.files.failOn(Op::kLength, kNumericShare, 52);
  EXPECT_FALSE(form.Esiste(kNumericShare, true));
  EXPECT_TRUE(form.UncHostUnreachable());
}

TEST_F(ProbeTest, FailureFiftyTwoForAnotherKindOfNameClearsTheMemory) {
  makeUnreachable();
  const std::u16string named = u"\\\\server\\share\\x.rtf";
  fake.files.addFile(named, u"x");
  fake.files.failOn(Op::kFind, named, 52);
  EXPECT_FALSE(form.Esiste(named));
  EXPECT_FALSE(form.UncHostUnreachable());
}

TEST_F(ProbeTest, OtherFailuresOfANumericNameAnswerFalseWithoutSettingTheMemory) {
  struct Case {
    Op op;
    int number;
  } cases[] = {{Op::kFind, 53}, {Op::kFind, 76}, {Op::kLength, 57}, {Op::kLength, 53}};
  for (const auto& c : cases) {
    FakePlatform local;
    Form1 probeForm(local.platform);
    local.files.addFile(kNumericShare, u"x");
    local.files.failOn(c.op, kNumericShare, c.number);
    EXPECT_FALSE(probeForm.Esiste(kNumericShare, true)) << c.number;
    EXPECT_FALSE(probeForm.UncHostUnreachable()) << c.number;
  }
}

TEST_F(ProbeTest, CancellaFileRemovesQuietlyAndTakesAnyValue) {
  fake.files.addFile(u"C:\\d\\a.doc");
  fake.files.addFile(u"C:\\d\\b.doc");
  fake.files.addFile(u"C:\\d\\keep.txt");
  fake.files.addFile(u"C:\\d\\locked.doc", u"", {.readOnly = true});
  fake.files.addFile(u"42");

  form.CancellaFile(Variant::text(u"C:\\d\\missing.doc"));
  form.CancellaFile(Variant());
  form.CancellaFile(Variant::null());
  form.CancellaFile(Variant::text(u""));
  form.CancellaFile(Variant::object(nullptr));
  EXPECT_TRUE(fake.files.removed.empty());

  form.CancellaFile(Variant::text(u"C:\\d\\*.doc"));  // wildcards delete every match
  EXPECT_FALSE(fake.files.exists(u"C:\\d\\a.doc"));
  EXPECT_FALSE(fake.files.exists(u"C:\\d\\b.doc"));
  EXPECT_TRUE(fake.files.exists(u"C:\\d\\locked.doc"));
  EXPECT_TRUE(fake.files.exists(u"C:\\d\\keep.txt"));

  form.CancellaFile(Variant::integer32(42));  // a number goes by its text
  EXPECT_FALSE(fake.files.exists(u"42"));
}

}  // namespace
}  // namespace qjbconv
