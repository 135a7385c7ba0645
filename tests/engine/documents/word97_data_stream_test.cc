// What a Word 97-2003 document keeps besides its text: the Data stream (pictures, property
// data, padding), streams found whatever the case of their names, and objects and macros,
// judged by one rule in a Word 97-2003 document and in a DOCX alike.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/documents/package_builder.h"
#include "engine/documents/spare_suitability.h"
#include "engine/documents/word97_builder.h"
#include "engine/documents/word97_data_stream.h"
#include "support/cold_reasons.h"
#include "support/temp_folder.h"

namespace qjbconv::engine {
namespace {

using namespace testing_word97;

const std::string kHeldPicture =
    inlinePicture(0x64, container(properties({{0x4104, 1}, {0x0106, 0x01}})));
const std::string kPictureOfAFile = inlinePicture(0x66, "\x0Asecret.png");
const std::string kZeros(4096, '\0');

// A paragraph property that keeps its data at `offset` of the Data stream.
std::string pointingAt(std::uint16_t sprm, std::uint32_t offset) {
  return le16(sprm) + le32(offset);
}
constexpr std::uint16_t kTableProps = 0x646B, kHugePapx = 0x6646;
// Table properties as Word keeps them there: their size, then sprmTJc90 (left).
const std::string kTableProperties = le16(4) + le16(0x5400) + le16(0);

TEST(Word97DataStreamTest, PaddingAndPropertyDataNameNoFile) {
  expectColdReasons({
      {"4096 zero bytes after the last picture", withData(kHeldPicture + kZeros), nullptr},
      {"zeros before a picture, to no multiple of 4", withData(std::string(7, '\0') + kHeldPicture),
       nullptr},
      {"nothing but zeros", withData(kZeros), nullptr},
      {"a picture of a file after padding", withData(kZeros + kPictureOfAFile),
       "an inline picture is a file's"},
      {"table properties a paragraph points at",
       withData(kTableProperties + kZeros, pointingAt(kTableProps, 0)), nullptr},
      {"after a picture",
       withData(kHeldPicture + kTableProperties,
                pointingAt(kTableProps, static_cast<std::uint32_t>(kHeldPicture.size()))),
       nullptr},
      {"paragraph properties too large for their page",
       withData(kTableProperties, pointingAt(kHugePapx, 0)), nullptr},
      {"the same bytes, pointed at by nothing", withData(kTableProperties + kZeros),
       kUnreadableData},
      {"pointed at elsewhere", withData(kTableProperties, pointingAt(kTableProps, 1)),
       kUnreadableData},
      {"property data running past the stream",
       withData(le16(100) + "ab", pointingAt(kTableProps, 0)), kUnreadableData},
      {"property data, then a picture of a file",
       withData(kTableProperties + kPictureOfAFile, pointingAt(kTableProps, 0)),
       "an inline picture is a file's"},
      {"formatting that cannot be read",
       withData(kTableProperties, le16(0xC615) + "\xFF\x7F", "Data"), kUnreadableData},
  });
}

// The engine finds a stream whatever the case of its name, and so does the judge.
TEST(Word97DataStreamTest, StreamsAreFoundWhateverTheCaseOfTheirNames) {
  Besides twoData;
  twoData.data = kHeldPicture;
  twoData.more = {{"data", kPictureOfAFile}};
  expectColdReasons({
      {"a picture of a file in a stream named data", withData(kPictureOfAFile, "", "data"),
       "an inline picture is a file's"},
      {"in one named DATA", withData(kPictureOfAFile, "", "DATA"), "an inline picture is a file's"},
      {"a picture held, in a stream named data", withData(kHeldPicture, "", "data"), nullptr},
      {"two streams named Data and data", word97({{u"x", true}}, "", 0x0200, 0xA5EC, twoData),
       "two of its streams share a name"},
  });
}

// An object's "\1Ole" stream: a version, then flags, the first of which says linked.
std::string oleStream(std::uint32_t flags) {
  return le32(0x02000001) + le32(flags) + std::string(12, '\0');
}

struct ObjectCase {
  const char* name;
  std::vector<Entry> object;
  const char* because;
};

// Objects and macros, by one rule: shown by their pictures and never run, warm or cold,
// they keep a document warm unless an object (at any depth) is linked to a file.
TEST(Word97DataStreamTest, ObjectsAndMacrosAreJudgedAlikeInBothFormats) {
  constexpr char kLinked[] = "an object is linked to a file";
  const std::vector<ObjectCase> cases = {
      {"an embedded document", {{"\x01Ole", oleStream(0)}, {"WordDocument", "x"}}, nullptr},
      {"an object of no \\1Ole stream", {{"\x01CompObj", "x"}, {"CONTENTS", "x"}}, nullptr},
      {"a linked object", {{"\x01Ole", oleStream(1)}}, kLinked},
      {"an object in an object, linked",
       {{"\x01Ole", oleStream(0)}, storage("_2", {{"\x01Ole", oleStream(1)}})},
       kLinked},
      {"macros",
       {storage("VBA", {{"dir", "x"}, {"ThisDocument", "x"}}), {"PROJECT", "x"}},
       nullptr},
  };
  const std::string text = "<w:p><w:r><w:t>Hello</w:t></w:r></w:p>";
  for (const auto& c : cases) {
    Besides besides;
    besides.more = {storage("ObjectPool", {storage("_1", c.object)})};
    const std::string doc = word97({{u"x", true}}, "", 0x0200, 0xA5EC, besides);
    const std::string docx =
        testing_packages::package({{"[Content_Types].xml", "<Types/>"},
                                   {"word/document.xml", "<w:document xmlns:w=\"urn:w\"><w:body>" +
                                                             text + "</w:body></w:document>"},
                                   {"word/embeddings/oleObject1.bin", compoundFile(c.object)}});
    for (const auto& [format, document] : {std::pair{"DOC", doc}, std::pair{"DOCX", docx}}) {
      Judgement judgement;
      EXPECT_EQ(suitsASpare(document, judgement), c.because == nullptr) << c.name << ", " << format;
      EXPECT_STREQ(judgement.coldBecause, c.because) << c.name << ", " << format;
    }
  }
}

// Documents of each kind, made by tests/data/make_*_variants.py from the engine's own.
TEST(Word97DataStreamTest, RealDocumentsOfEachKindAreJudged) {
  const auto data = std::filesystem::path(QJBCONV_SOURCE_DIR) / "tests" / "data";
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"padded_data.doc", nullptr},
      {"table_properties.doc", nullptr},
      {"empty_fill_name.doc", nullptr},
      {"filename_field.doc", nullptr},
      {"filename_field.docx", nullptr},
      {"attached_template.docx", nullptr},
      {"doctype.odt", nullptr},
      {"embedded.doc", nullptr},
      {"embedded_object.docx", nullptr},
      {"lowercase_data.doc", "an inline picture is a file's"},
      {"linked_object.doc", "an object is linked to a file"},
      {"linked_object.docx", "an object is linked to a file"},
  };
  for (const auto& [name, because] : cases) {
    const std::string document = testing::readAll(data / name);
    ASSERT_FALSE(document.empty()) << "tests/data/" << name << " is missing";
    Judgement judgement;
    EXPECT_EQ(suitsASpare(document, judgement), because == nullptr) << name;
    EXPECT_STREQ(judgement.coldBecause, because) << name;
  }
}

}  // namespace
}  // namespace qjbconv::engine
