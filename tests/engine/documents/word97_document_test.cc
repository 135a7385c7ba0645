// Word 97-2003 documents judged for a warm spare. The documents are put together here
// (a header, pieces of text in either encoding, drawing records) in a compound file
// written with libgsf, so that each case holds exactly what it is about.
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-utils.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/documents/spare_suitability.h"
#include "support/cold_reasons.h"
#include "support/temp_folder.h"

namespace qjbconv::engine {
namespace {

void put16(std::string& to, std::size_t at, std::uint16_t value) {
  to[at] = static_cast<char>(value & 0xFF);
  to[at + 1] = static_cast<char>(value >> 8);
}
void put32(std::string& to, std::size_t at, std::uint32_t value) {
  put16(to, at, static_cast<std::uint16_t>(value & 0xFFFF));
  put16(to, at + 2, static_cast<std::uint16_t>(value >> 16));
}
std::string le16(std::uint16_t value) {
  std::string bytes(2, '\0');
  put16(bytes, 0, value);
  return bytes;
}
std::string le32(std::uint32_t value) {
  std::string bytes(4, '\0');
  put32(bytes, 0, value);
  return bytes;
}

// A compound file holding `streams` (name, bytes) at its top level.
std::string compoundFile(const std::vector<std::pair<const char*, std::string>>& streams) {
  gsf_init();
  GsfOutput* memory = gsf_output_memory_new();
  GsfOutfile* file = gsf_outfile_msole_new(memory);
  for (const auto& [name, bytes] : streams) {
    GsfOutput* stream = gsf_outfile_new_child(file, name, FALSE);
    gsf_output_write(stream, bytes.size(), reinterpret_cast<const guint8*>(bytes.data()));
    gsf_output_close(stream);
    g_object_unref(stream);
  }
  gsf_output_close(GSF_OUTPUT(file));
  g_object_unref(file);
  const auto* bytes = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(memory));
  std::string result(reinterpret_cast<const char*>(bytes),
                     static_cast<std::size_t>(gsf_output_size(memory)));
  gsf_output_close(memory);
  g_object_unref(memory);
  return result;
}

struct Piece {
  std::u16string text;
  bool eightBit;
  bool sameBytesAsTheOneBefore = false;  // a piece may point at text another one holds
};

// A Word 97 document of these pieces of text and drawing records, with `flags` in its
// header (the table in stream 1 by default).
std::string word97(const std::vector<Piece>& pieces, const std::string& drawings = "",
                   std::uint16_t flags = 0x0200, std::uint16_t mark = 0xA5EC,
                   const std::string* data = nullptr) {
  constexpr std::size_t kPairs = 93, kTextAt = 1024;
  std::string word(kTextAt, '\0');
  put16(word, 0, mark);
  put16(word, 2, 0xC1);
  put16(word, 10, flags);
  std::size_t at = 32;
  put16(word, at, 14);
  at += 2 + 28;
  put16(word, at, 22);
  at += 2 + 88;
  put16(word, at, kPairs);
  const std::size_t pairsAt = at + 2;
  std::string cps = le32(0), descriptors;
  std::uint32_t cp = 0, offset = 0;
  for (const auto& piece : pieces) {
    if (piece.sameBytesAsTheOneBefore) {
      cp += static_cast<std::uint32_t>(piece.text.size());
      cps += le32(cp);
      descriptors += descriptors.substr(descriptors.size() - 8);
      continue;
    }
    offset = static_cast<std::uint32_t>(word.size());
    for (char16_t c : piece.text)
      word += piece.eightBit ? std::string(1, static_cast<char>(c)) : le16(c);
    cp += static_cast<std::uint32_t>(piece.text.size());
    cps += le32(cp);
    descriptors += le16(0) + le32(piece.eightBit ? (offset * 2) | 0x40000000u : offset) + le16(0);
  }
  const std::string clx = "\x02" +
                          le32(static_cast<std::uint32_t>(cps.size() + descriptors.size())) + cps +
                          descriptors;
  put32(word, pairsAt + 8 * 33, 0);
  put32(word, pairsAt + 8 * 33 + 4, static_cast<std::uint32_t>(clx.size()));
  put32(word, pairsAt + 8 * 50, static_cast<std::uint32_t>(clx.size()));
  put32(word, pairsAt + 8 * 50 + 4, static_cast<std::uint32_t>(drawings.size()));
  if (data)
    return compoundFile({{"WordDocument", word}, {"1Table", clx + drawings}, {"Data", *data}});
  return compoundFile({{"WordDocument", word}, {"1Table", clx + drawings}});
}

// A document whose Data stream holds these blocks.
std::string withData(const std::string& data) {
  return word97({{u"x", true}}, "", 0x0200, 0xA5EC, &data);
}

// An inline picture: its header (the mapping mode at offset 6), then what it holds.
std::string inlinePicture(std::uint16_t mapping, const std::string& held) {
  std::string header(0x44, '\0');
  put32(header, 0, static_cast<std::uint32_t>(header.size() + held.size()));
  put16(header, 4, 0x44);
  put16(header, 6, mapping);
  return header + held;
}

// Drawing records: a container of others, and a table of properties (id, value).
std::string record(std::uint16_t versionAndInstance, std::uint16_t type, const std::string& body) {
  return le16(versionAndInstance) + le16(type) + le32(static_cast<std::uint32_t>(body.size())) +
         body;
}
std::string container(const std::string& children) {
  return record(0xF, 0xF004, children);
}
std::string properties(const std::vector<std::pair<std::uint16_t, std::uint32_t>>& values) {
  std::string body;
  for (const auto& [id, value] : values) body += le16(id) + le32(value);
  return record(static_cast<std::uint16_t>(values.size() << 4 | 3), 0xF00B, body);
}

struct Case {
  std::string name, document;
  bool suits;
};

const char16_t kStart = 0x13, kSeparator = 0x14, kEnd = 0x15;
std::u16string field(const std::u16string& instruction, const std::u16string& result = u"1") {
  return kStart + instruction + kSeparator + result + kEnd;
}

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
      {"the document's file name", word97({{field(u" FILENAME \\p "), false}}), false},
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
       word97({{u"x", true}}, container(properties({{0x8105, 0}, {0x0106, 0x01}}))), false},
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
  const std::vector<Case> cases = {
      {"the same text claimed again and again", word97(repeats), false},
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
       "its Data stream holds something other than pictures"},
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
