#include "engine/documents/password_protection.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/documents/compound_file.h"
#include "support/compound_file_builder.h"
#include "support/temp_folder.h"

namespace qjbconv::engine {
namespace {

namespace fs = std::filesystem;

fs::path document(const std::string& name) {
  return fs::path(QJBCONV_SOURCE_DIR) / "tests" / "data" / name;
}

// Told by the bytes alone: Word 97-2003 documents whose header marks them encrypted, and
// Office documents encrypted whole; never a document that is not, nor any damaged file.
TEST(PasswordProtectionTest, EncryptedDocumentsAreToldByTheirBytes) {
  const std::string protectedDoc = testing::readAll(document("password.doc"));
  ASSERT_GT(protectedDoc.size(), 4096u) << "tests/data/password.doc is missing";
  // Its header sends the reader to a directory in a sector past the file's end.
  std::string lostDirectory = protectedDoc;
  lostDirectory.replace(0x30, 4, "\xFF\xFF\xFF\x7F", 4);
  const struct {
    std::string name;
    std::string bytes;
    bool encrypted;
  } cases[] = {
      {"an encrypted .doc", protectedDoc, true},
      {"a .docx encrypted whole", testing::readAll(document("password.docx")), true},
      // As Word 2010 and later encrypt (an engine that writes it is not at hand).
      {"a .docx encrypted whole with the agile method",
       testing::compoundFile({{u"EncryptionInfo", testing::agileEncryptionInfo()},
                              {u"EncryptedPackage", std::string(8192, '\x5A')},
                              {u"\x0006"
                               u"DataSpaces",
                               std::string(16, '\0')}}),
       true},
      // Known by its EncryptionInfo alone, too.
      {"an agile EncryptionInfo beside no package",
       testing::compoundFile({{u"EncryptionInfo", testing::agileEncryptionInfo()}}), true},
      {"a compound file of other streams",
       testing::compoundFile({{u"Contents", std::string(5000, 'x')}}), false},
      {"a .doc without a password", testing::readAll(document("heading.doc")), false},
      // The engine asks for the password of an encrypted package itself.
      {"an encrypted .odt", testing::readAll(document("password.odt")), false},
      {"a .docx", testing::readAll(document("notes.docx")), false},
      {"an encrypted .doc cut short", protectedDoc.substr(0, 1536), false},
      {"an encrypted .doc whose directory is lost", lostDirectory, false},
      {"a compound file's signature and nothing else", protectedDoc.substr(0, 8), false},
      {"an empty file", "", false},
  };
  ::testing::internal::CaptureStderr();
  for (const auto& c : cases) {
    EXPECT_EQ(saysItIsPasswordProtected(c.bytes), c.encrypted) << c.name;
  }
  // What the reader finds wrong is not printed: a run's report is one line of its own.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// Read from memory as from a file; a stream is read no further than asked.
TEST(PasswordProtectionTest, ACompoundFileInMemoryReadsAsOnDisk) {
  const std::string bytes = testing::readAll(document("password.doc"));
  const auto file = CompoundFile::read(bytes);
  ASSERT_TRUE(file.has_value());
  EXPECT_TRUE(saysItIsPasswordProtected(*file));
  EXPECT_TRUE(file->holds("WordDocument"));
  EXPECT_FALSE(file->holds("EncryptedPackage"));
  const auto head = file->stream("WordDocument", 2);
  ASSERT_TRUE(head.has_value());
  EXPECT_EQ(*head, std::string("\xEC\xA5", 2));  // the Word 97 mark
  EXPECT_FALSE(file->stream("NoSuchStream", 2).has_value());
  EXPECT_FALSE(CompoundFile::read("PK\x03\x04 not a compound file").has_value());
}

}  // namespace
}  // namespace qjbconv::engine
