// The Word object model as the engine serves it, called as the job calls it, without the
// program around it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/utf8.h"
#include "engine/word/word_application.h"
#include "platform/word_object_model.h"
#include "support/temp_folder.h"

namespace qjbconv::engine {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

fs::path document(const std::string& name) {
  return fs::path(QJBCONV_SOURCE_DIR) / "tests" / "data" / name;
}

// "Documents.Open"'s arguments as Word takes them, with `password` as PasswordDocument.
std::vector<Variant> openArguments(const fs::path& input, Variant password) {
  const Variant no = Variant::boolean(false), missing = Variant::missing();
  return {Variant::text(*fromUtf8(input.string())).byRef(),
          no,
          Variant::boolean(true),
          no,
          std::move(password),
          missing,
          no,
          Variant::text(kNoDocumentPassword),
          missing,
          missing,
          missing,
          no,
          no,
          missing,
          Variant::boolean(true)};
}

class WordObjectModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(document("password.odt"))) << "the test documents are missing";
    ::setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
    ::setenv("TMPDIR", temp.path().c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("XDG_CACHE_HOME");
    ::unsetenv("TMPDIR");
  }
  TempFolder cache, temp, out;
};

// "Open" takes Word's arguments by position and uses the document's password: the right
// one opens a protected document, any other fails with the password reason; an argument
// of the wrong kind fails 13.
TEST_F(WordObjectModelTest, OpenTakesWordsArgumentsAndUsesTheDocumentPassword) {
  const auto application = startWordApplication();
  const auto documents = application->get(u"Documents").asObject();
  const auto opened =
      documents->call(u"Open", openArguments(document("password.odt"), Variant::text(u"secret")))
          .asObject();
  const fs::path output = out.path() / "opened.odt";
  opened->call(u"SaveAs2",
               {Variant::text(*fromUtf8(output.string())).byRef(), Variant::integer32(23).byRef()});
  opened->call(u"Close", {Variant::boolean(false)});
  EXPECT_EQ(testing::readAll(output).substr(0, 2), "PK");

  for (const char16_t* wrong : {kNoDocumentPassword, u"Secret"}) {
    try {
      (void)documents->call(u"Open", openArguments(document("password.odt"), Variant::text(wrong)));
      ADD_FAILURE() << "opened without its password";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.number(), kPasswordFailure);
      EXPECT_EQ(failure.description(), kPasswordProtected);
    }
  }
  auto mistyped = openArguments(document("sources/heading.rtf"), Variant::missing());
  mistyped[2] = Variant::text(u"not a boolean");  // ReadOnly
  try {
    (void)documents->call(u"Open", mistyped);
    ADD_FAILURE() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.number(), failures::kTypeMismatch);
  }
  application->call(u"Quit", {});
}

}  // namespace
}  // namespace qjbconv::engine
