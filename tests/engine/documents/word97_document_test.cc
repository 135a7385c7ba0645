// Word 97-2003 documents judged for a warm spare: their texts, drawings and bounds.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/documents/spare_suitability.h"
#include "engine/documents/word97_builder.h"
#include "engine/documents/word97_data_stream.h"
#include "support/cold_reasons.h"
#include "support/temp_folder.h"

namespace qjbconv::engine {
namespace {

using namespace testing_word97;

struct Case {
  std::string name, document;
  bool suits;
};

// What the text holds: fields are judged by their instructions, in either encoding, across
// pieces, wherever in the document's texts they are.
TEST(Word97DocumentTest, FieldsThatReadFilesOrShowTheDocumentsPlaceSendItCold) {
  const std::vector<Case> cases = {
      {"plain text, 8-bit", word97({{u"Hello world\r", true}}), true},
      {"plain text, 16-bit", word97({{u"Gr\u00FC\u00DFe \u4E16\u754C\r", false}}), true},
      {"fields of its own",
       word97({{u"Page " + field(u" PAGE ") + u" of " + field(u"NUMPAGES"), true}}), true},
      {"a hyperlink", word97({{field(u" HYPERLINK \"../other.doc\" ", u"other"), false}}), true},
      {"a result that reads like an instruction",
       word97({{field(u" QUOTE ", u"INCLUDETEXT a.doc"), true}}), true},
      {"an included picture, 8-bit",
       word97({{field(u" INCLUDEPICTURE \"secret.png\" \\d "), true}}), false},
      {"included text, 16-bit, among other scripts",
       word97({{u"\u00C4 " + field(u" includetext \"\u00E4.doc\" ") + u" \u4E16", false}}), false},
      {"a name split over pieces of both encodings",
       word97({{u"x" + std::u16string(1, kStart) + u" INCLU", true},
               {u"DETEXT a.doc " + std::u16string(1, kEnd), false}}),
       false},
      {"a linked object", word97({{field(u" LINK Word.Document.8 \"a.doc\" \"\" \\a "), true}}),
       false},
      {"the document's path", word97({{field(u" FILENAME \\p "), false}}), false},
      {"the document's path, the switch first", word97({{field(u" FILENAME \\p\\* Upper"), true}}),
       false},
      {"the document's name alone", word97({{field(u" FILENAME \\* Lower "), false}}), true},
      {"a field in a field",
       word97({{field(u" IF " + field(u" INCLUDETEXT a.doc ") + u" = 1 "), true}}), false},
      {"an instruction never ended", word97({{std::u16string(1, kStart) + u" DDE x", true}}),
       false},
      {"fields nested too deep",
       word97({{std::u16string(5, kStart) + u" PAGE " + std::u16string(5, kEnd), true}}), false},
      {"an encrypted document", word97({{u"Hello\r", true}}, "", 0x0300), false},
      {"a Word 6 document", word97({{u"Hello\r", true}}, "", 0x0200, 0xA5DC), false},
  };
  for (const auto& c : cases) EXPECT_EQ(suitsASpare(c.document), c.suits) << c.name;
}

// Pictures of the drawings: held in the document, they suit; linked to a file, or named
// with no picture of their own, they are read from beside the document.
TEST(Word97DocumentTest, PicturesLinkedToAFileSendItCold) {
  const std::vector<std::pair<std::uint16_t, std::uint32_t>> embedded = {{0x4104, 1},
                                                                         {0x0106, 0x01}};
  const std::vector<Case> cases = {
      {"an embedded picture", word97({{u"x", true}}, container(properties(embedded))), true},
      {"a picture linked to its file",
       word97({{u"x", true}}, container(container(properties({{0x4104, 1}, {0x0106, 0x09}})))),
       false},
      {"a picture named but not held",
       word97({{u"x", true}}, container(properties({{0x8105, 20}, {0x0106, 0x01}}))), false},
      // A name of no characters names no file: Word writes one for a fill of a colour.
      {"a fill picture of an empty name, none held",
       word97({{u"x", true}}, container(properties({{0xC187, 0}}))), true},
      {"a picture of an empty name, none held",
       word97({{u"x", true}}, container(properties({{0xC105, 0}, {0x0106, 0x01}}))), true},
      {"a fill picture linked to its file",
       word97({{u"x", true}}, container(properties({{0x4186, 1}, {0x0188, 0x08}}))), false},
      {"an inline picture held in the document",
       withData(inlinePicture(0x64, container(properties(embedded))) +
                inlinePicture(0, "form field data")),
       true},
      {"an inline picture of a file", withData(inlinePicture(0x66, "\x0Asecret.png")), false},
      {"an inline picture linked to its file",
       withData(inlinePicture(0x64, container(properties({{0x4104, 1}, {0x0106, 0x08}})))), false},
      {"data that is no picture", withData(inlinePicture(0x64, "") + "\x01\x02\x03"), false},
      // 0x44 + 11 bytes: the next block starts at 80, after a zero.
      {"a block at the next multiple of 4, zeros before it",
       withData(inlinePicture(0, "hyperlink x") + std::string(1, '\0') +
                inlinePicture(0x64, container(properties(embedded)))),
       true},
      {"something else before the next block",
       withData(inlinePicture(0, "hyperlink x") + "\x01" +
                inlinePicture(0x64, container(properties(embedded)))),
       false},
      {"a record longer than the drawings",
       word97({{u"x", true}}, container(properties(embedded)).substr(0, 20)), false},
  };
  for (const auto& c : cases) EXPECT_EQ(suitsASpare(c.document), c.suits) << c.name;
}

// Pieces claiming more text than the document holds, or lying outside it, and drawings
// nested without end are not read: the work stays in proportion to the document.
TEST(Word97DocumentTest, JudgingWorksInProportionToTheDocument) {
  const std::u16string text(4096, u'x');
  std::string overlapping = word97({{text, false}});
  std::vector<Piece> repeats(64, Piece{text, false, true});
  repeats.front().sameBytesAsTheOneBefore = false;
  std::string nested = properties({{0x4104, 1}});
  for (int depth = 0; depth < 1000; ++depth) nested = container(nested);
  Besides pageAgainAndAgain;
  pageAgainAndAgain.data = std::string(64, '\0');
  pageAgainAndAgain.paragraphProperties = le16(0x646B) + le32(0);
  pageAgainAndAgain.pageNamed = 100000;
  const std::vector<Case> cases = {
      {"the same text claimed again and again", word97(repeats), false},
      {"a formatting page named again and again",
       word97({{u"x", true}}, "", 0x0200, 0xA5EC, pageAgainAndAgain), true},
      {"drawings nested without end", word97({{u"x", true}}, nested), false},
  };
  for (const auto& c : cases) {
    Judgement judgement;
    EXPECT_EQ(suitsASpare(c.document, judgement), c.suits) << c.name;
    EXPECT_LE(judgement.bytesLookedAt, 16 * c.document.size()) << c.name;
    EXPECT_LE(judgement.deepestNesting, 17) << c.name;
  }
  Judgement late;
  late.deadline = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  EXPECT_FALSE(suitsASpare(overlapping, late));
}

// A cold verdict says why, for a developer who asks; a warm one names no reason.
TEST(Word97DocumentTest, AColdDocumentSaysWhy) {
  expectColdReasons({
      {"plain text", word97({{u"Hello\r", true}}), nullptr},
      {"an included picture", word97({{field(u" INCLUDEPICTURE \"a.png\" "), true}}),
       "a field reads another file or shows the document's place"},
      {"an encrypted document", word97({{u"Hello\r", true}}, "", 0x0300), "it is encrypted"},
      {"a Word 6 document", word97({{u"Hello\r", true}}, "", 0x0200, 0xA5DC),
       "it is not of Word 97 or later"},
      {"a picture linked to its file",
       word97({{u"x", true}}, container(properties({{0x4104, 1}, {0x0106, 0x09}}))),
       "a drawing's picture is linked to a file"},
      {"an inline picture of a file", withData(inlinePicture(0x66, "\x0Asecret.png")),
       "an inline picture is a file's"},
      {"data that is no picture", withData(inlinePicture(0x64, "") + "\x01\x02\x03"),
       kUnreadableData},
      {"no compound file", "plain bytes", "not RTF, a text package or a Word 97-2003 document"},
  });
}

// Documents the engine wrote: of its own text, headers, footers, page fields, a table, a
// picture in a hyperlink and a floating picture (a drawing of the document) they go warm;
// one whose floating picture is linked to a file, and a protected one, do not.
TEST(Word97DocumentTest, RealDocumentsAreJudged) {
  const auto data = std::filesystem::path(QJBCONV_SOURCE_DIR) / "tests" / "data";
  const std::string heading = testing::readAll(data / "heading.doc");
  ASSERT_FALSE(heading.empty()) << "tests/data/heading.doc is missing";
  EXPECT_TRUE(suitsASpare(heading));
  for (const char* name : {"layout.doc", "tables.doc", "floating_picture.doc"}) {
    const std::string document = testing::readAll(data / name);
    ASSERT_FALSE(document.empty()) << "tests/data/" << name << " is missing";
    Judgement judgement;
    EXPECT_TRUE(suitsASpare(document, judgement))
        << name << ": " << (judgement.coldBecause ? judgement.coldBecause : "");
  }
  Judgement linked;
  EXPECT_FALSE(suitsASpare(testing::readAll(data / "linked_picture.doc"), linked));
  EXPECT_STREQ(linked.coldBecause, "a drawing's picture is linked to a file");
  EXPECT_FALSE(suitsASpare(testing::readAll(data / "password.doc")));
  EXPECT_FALSE(suitsASpare(heading.substr(0, heading.size() / 2)));
}

}  // namespace
}  // namespace qjbconv::engine
