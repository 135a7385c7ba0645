// What the judge sends warm, through the real program: documents of the kinds Word writes
// that cannot make a spare's conversion differ from a cold one convert with a spare, and
// alike (text, pages, pictures); documents that may draw on a file are left to a run's own
// engine, the spare left waiting.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/converter.h"
#include "e2e/spare_support.h"
#include "e2e/warm_spares.h"
#include "support/temp_folder.h"

namespace qjbconv {
namespace {

constexpr char kPdf[] = "17";

// The number of pages of a PDF, as pdfinfo tells it; -1 when it cannot.
int pagesOf(const fs::path& pdf) {
  const auto told = pdf.string() + ".pages";
  const std::string command =
      "pdfinfo '" + pdf.string() + "' | sed -n 's/^Pages: *//p' > '" + told + "'";
  if (std::system(command.c_str()) != 0) return -1;
  const auto pages = testing::readAll(told);
  return pages.empty() ? -1 : std::stoi(pages);
}

// What a reader sees of a converted document.
struct Seen {
  std::string text;
  int pages, pictures;
};

Seen seenIn(const Converter& converter, const fs::path& pdf) {
  return {converter.textOf(pdf), pagesOf(pdf), picturesIn(pdf)};
}

// The document, under its own name (FILENAME shows it), in a folder of its own, beside
// the template a document may name (which the engine never opens).
fs::path placed(const fs::path& folder, const std::string& name) {
  fs::create_directories(folder);
  fs::copy_file(document(name), folder / name);
  fs::copy_file(document("layout.docx"), folder / "attached_template.dotx",
                fs::copy_options::overwrite_existing);
  return folder / name;
}

TEST_F(WarmSpares, DocumentsOfWordsOwnKindsConvertAlikeWarmAndCold) {
  ASSERT_TRUE(firstRunConverts());
  Converter cold;  // no spares: each of its runs has an engine of its own
  for (const char* name : {"padded_data.doc", "table_properties.doc", "empty_fill_name.doc",
                           "filename_field.doc", "filename_field.docx", "attached_template.docx",
                           "embedded.doc", "embedded_object.docx", "doctype.odt"}) {
    SCOPED_TRACE(name);
    const auto coldPdf = docs.path() / "cold" / (std::string(name) + ".pdf");
    const auto coldResult = cold.convert(placed(docs.path() / "cold", name), coldPdf, kPdf);
    ASSERT_EQ(coldResult.exitStatus, 0) << coldResult.standardError;

    const auto spare = awaitSpare(converter);
    ASSERT_TRUE(spare.has_value());
    const auto warmPdf = docs.path() / "warm" / (std::string(name) + ".pdf");
    const auto warmResult = converter.convert(placed(docs.path() / "warm", name), warmPdf, kPdf);
    ASSERT_EQ(warmResult.exitStatus, 0) << warmResult.standardError;
    EXPECT_FALSE(waitingSpares(converter.shelf()).count(*spare)) << "the spare was not used";

    const auto warm = seenIn(converter, warmPdf), coldSeen = seenIn(cold, coldPdf);
    EXPECT_FALSE(warm.text.empty());
    EXPECT_EQ(warm.text, coldSeen.text);
    EXPECT_GE(warm.pages, 1);
    EXPECT_EQ(warm.pages, coldSeen.pages);
    EXPECT_EQ(warm.pictures, coldSeen.pictures);
  }
  // The name a FILENAME field shows is the document's own, warm as cold.
  EXPECT_NE(converter.textOf(docs.path() / "warm" / "filename_field.docx.pdf")
                .find("filename_field.docx"),
            std::string::npos);
  cold.expectNothingLeft();
}

// A picture marked as a file's in a Data stream named "data", and objects linked to a
// file: the spare is left for the next run.
TEST_F(WarmSpares, DocumentsThatMayDrawOnAFileLeaveTheSpareWaiting) {
  ASSERT_TRUE(firstRunConverts());
  for (const char* name : {"lowercase_data.doc", "linked_object.doc", "linked_object.docx"}) {
    SCOPED_TRACE(name);
    const auto spare = awaitSpare(converter);
    ASSERT_TRUE(spare.has_value());
    const auto input = placed(docs.path() / "in", name);
    const auto result = converter.convert(input, docs.path() / (std::string(name) + ".pdf"), kPdf);
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    EXPECT_TRUE(waitingSpares(converter.shelf()).count(*spare)) << "the spare was used";
  }
}

}  // namespace
}  // namespace qjbconv
