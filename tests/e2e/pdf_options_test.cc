// PDF settings and the password file, through the built program and the real engine; each
// PDF is read back with poppler's tools (pdfinfo, pdffonts, pdfimages, pdftotext).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "e2e/converter.h"
#include "e2e/engine_support.h"
#include "e2e/pdf_support.h"
#include "e2e/spare_support.h"
#include "e2e/warm_spares.h"

namespace qjbconv {
namespace {

// The titles of the PDF's outline entries, each decoded from its UTF-16 hex string, with
// the document's own title (in its information dictionary) left out.
std::set<std::string> outlineTitlesOf(const fs::path& pdf, const std::string& documentTitle) {
  const std::string bytes = testing::readAll(pdf);
  std::set<std::string> titles;
  const std::regex title(R"(/Title\s*<FEFF([0-9A-Fa-f]*)>)");
  for (std::sregex_iterator it(bytes.begin(), bytes.end(), title), end; it != end; ++it) {
    std::string text;
    const std::string hex = (*it)[1];
    for (std::size_t at = 0; at + 4 <= hex.size(); at += 4) {
      const int unit = std::stoi(hex.substr(at, 4), nullptr, 16);
      text += unit < 0x80 ? static_cast<char>(unit) : '?';
    }
    if (text != documentTitle) titles.insert(text);
  }
  return titles;
}

// Each picture's width in pixels and horizontal resolution, as pdfimages lists them.
std::vector<std::pair<int, int>> picturesOf(const fs::path& pdf) {
  std::vector<std::pair<int, int>> pictures;
  std::istringstream lines(outputOf("pdfimages -list " + quoted(pdf)));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::vector<std::string> field{std::istream_iterator<std::string>(fields), {}};
    if (field.size() < 14 || field[2] != "image") continue;
    pictures.emplace_back(std::stoi(field[3]), std::stoi(field[12]));
  }
  return pictures;
}

// Each part asked for is the one the XMP names, of conformance level B (or A, which meets
// B), and every font is embedded.
TEST_F(PdfOptions, APdfAIsThePartAskedForWithEveryFontEmbedded) {
  for (const char* part : {"1", "2", "3"}) {
    SCOPED_TRACE(part);
    const auto result =
        convertWith(document("heading.doc"), pdf, {std::string("QJBCONV_PDF_A=") + part + "b"});
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;
    const std::string metadata = outputOf("pdfinfo -meta " + quoted(pdf));
    EXPECT_NE(metadata.find(std::string("<pdfaid:part>") + part + "</pdfaid:part>"),
              std::string::npos)
        << metadata;
    // The engine writes PDF/A-1 as level A, which meets level B as well.
    EXPECT_TRUE(metadata.find("<pdfaid:conformance>B</pdfaid:conformance>") != std::string::npos ||
                (std::string(part) == "1" &&
                 metadata.find("<pdfaid:conformance>A</pdfaid:conformance>") != std::string::npos))
        << metadata;
    std::istringstream fonts(outputOf("pdffonts " + quoted(pdf)));
    std::string line;
    int listed = 0;
    for (int header = 0; header < 2; ++header) std::getline(fonts, line);
    while (std::getline(fonts, line)) {
      ++listed;
      EXPECT_NE(line.find(" yes "), std::string::npos) << "not embedded: " << line;
    }
    EXPECT_GT(listed, 0);
  }
  // Without the setting the engine's PDF is no PDF/A.
  ASSERT_EQ(convertWith(document("heading.doc"), pdf, {}).exitStatus, 0);
  EXPECT_EQ(outputOf("pdfinfo -meta " + quoted(pdf)).find("pdfaid:part"), std::string::npos);
}

TEST_F(PdfOptions, ATaggedPdfHasAStructureTree) {
  ASSERT_EQ(convertWith(document("heading.doc"), pdf, {"QJBCONV_PDF_TAGGED=1"}).exitStatus, 0);
  EXPECT_NE(testing::readAll(pdf).find("/StructTreeRoot"), std::string::npos);
  ASSERT_EQ(convertWith(document("heading.doc"), pdf, {}).exitStatus, 0);
  EXPECT_EQ(testing::readAll(pdf).find("/StructTreeRoot"), std::string::npos);
}

// chapters.docx has three pages, a chapter each.
TEST_F(PdfOptions, APageRangeWritesThosePagesOnly) {
  const struct {
    const char* pages;
    int count;
    const char* firstPageText;
  } cases[] = {
      {"2-3", 2, "Second chapter"}, {"3", 1, "Third chapter"}, {"1-3", 3, "First chapter"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pages);
    const auto result =
        convertWith(document("chapters.docx"), pdf, {std::string("QJBCONV_PDF_PAGES=") + c.pages});
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;
    EXPECT_EQ(pagesOf(pdf), c.count);
    const std::string first = outputOf("pdftotext -f 1 -l 1 -enc UTF-8 " + quoted(pdf) + " -");
    EXPECT_EQ(first.find(c.firstPageText), first.find_first_not_of(" \n")) << first;
  }
}

TEST_F(PdfOptions, BookmarksAreOneOutlineEntryPerHeadingOrNone) {
  const std::set<std::string> headings{"First chapter", "Second chapter", "Third chapter"};
  ASSERT_EQ(convertWith(document("chapters.docx"), pdf, {"QJBCONV_PDF_BOOKMARKS=1"}).exitStatus, 0);
  EXPECT_EQ(outlineTitlesOf(pdf, "Chapters fixture"), headings);
  ASSERT_EQ(convertWith(document("chapters.docx"), pdf, {"QJBCONV_PDF_BOOKMARKS=0"}).exitStatus, 0);
  EXPECT_EQ(outlineTitlesOf(pdf, "Chapters fixture"), std::set<std::string>{});
}

// large_picture.docx shows a picture of 1200 pixels 2 inches wide.
TEST_F(PdfOptions, PicturesAreReducedToTheResolutionAsked) {
  for (const int dpi : {75, 150}) {
    SCOPED_TRACE(dpi);
    const auto result = convertWith(document("large_picture.docx"), pdf,
                                    {"QJBCONV_PDF_IMAGE_RESOLUTION=" + std::to_string(dpi)});
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;
    EXPECT_EQ(picturesOf(pdf), (std::vector<std::pair<int, int>>{{2 * dpi, dpi}}));
  }
}

// Nothing is written and the line names the setting; the stale output stays.
TEST_F(PdfOptions, AValueTheRunDoesNotUnderstandFailsTheJob) {
  const struct {
    const char* setting;
    const char* takes;
  } cases[] = {
      {"QJBCONV_PDF_A=2a", "1b, 2b or 3b"},
      {"QJBCONV_PDF_A=1B", "1b, 2b or 3b"},
      {"QJBCONV_PDF_TAGGED=yes", "0 or 1"},
      {"QJBCONV_PDF_PAGES=3-2", "a page N or pages N-M, from 1, with M not below N"},
      {"QJBCONV_PDF_PAGES=0", "a page N or pages N-M, from 1, with M not below N"},
      {"QJBCONV_PDF_PAGES=1-", "a page N or pages N-M, from 1, with M not below N"},
      {"QJBCONV_PDF_PAGES=99999999999", "a page N or pages N-M, from 1, with M not below N"},
      {"QJBCONV_PDF_BOOKMARKS=2", "0 or 1"},
      {"QJBCONV_PDF_IMAGE_RESOLUTION=72dpi", "dots per inch, 10 to 4800"},
      {"QJBCONV_PDF_IMAGE_RESOLUTION=5", "dots per inch, 10 to 4800"},
      {"QJBCONV_PDF_IMAGE_QUALITY=101", "1 to 100, or lossless"},
      {"QJBCONV_PDF_IMAGE_QUALITY=-5", "1 to 100, or lossless"},
  };
  const auto input = document("heading.doc");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    std::ofstream(pdf) << "stale";
    const auto result = convertWith(input, pdf, {c.setting});
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.standardError, "qjbconv: cannot convert " + input.string() + ": the setting " +
                                        c.setting + " is not understood: it takes " + c.takes +
                                        "\n");
    EXPECT_EQ(testing::readAll(pdf), "stale");
  }
}

// A PDF setting for another format is told and changes nothing.
TEST_F(PdfOptions, ASettingForAnotherFormatIsAWarning) {
  const auto output = docs.path() / "out.docx";
  const auto result = convertWith(document("heading.doc"), output,
                                  {"QJBCONV_PDF_TAGGED=1", "QJBCONV_PDF_PAGES=1"}, "16");
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.standardError,
            "qjbconv: warning: QJBCONV_PDF_TAGGED, QJBCONV_PDF_PAGES changes only a PDF (format "
            "code 17), not format code 16: ignored\n");
  EXPECT_NE(converter.textOf(output).find("Heading 2"), std::string::npos);
}

// A spare converts with the settings as the run's own engine would; a password keeps the
// run cold, so that it never reaches the keeper.
TEST_F(WarmSpares, PdfSettingsTravelToTheSpareAndAPasswordConvertsCold) {
  ASSERT_TRUE(firstRunConverts());
  const auto pdf = docs.path() / "warm.pdf";
  const auto spare = awaitSpare(converter);
  ASSERT_TRUE(spare.has_value());
  converter.extraEnvironment.push_back("QJBCONV_PDF_A=2b");
  converter.extraEnvironment.push_back("QJBCONV_PDF_PAGES=2");
  const auto warm = converter.convert(document("chapters.docx"), pdf, "17");
  ASSERT_EQ(warm.exitStatus, 0) << warm.standardError;
  EXPECT_FALSE(waitingSpares(converter.shelf()).count(*spare)) << "the spare was not used";
  EXPECT_NE(outputOf("pdfinfo -meta " + quoted(pdf)).find("<pdfaid:part>2</pdfaid:part>"),
            std::string::npos);
  EXPECT_EQ(pagesOf(pdf), 1);
  EXPECT_NE(converter.textOf(pdf).find("Second chapter"), std::string::npos);

  converter.extraEnvironment.resize(converter.extraEnvironment.size() - 2);
  const auto next = awaitSpare(converter);
  ASSERT_TRUE(next.has_value());
  const auto right = passwordFile(docs.path(), "right", "secret");
  converter.extraEnvironment.push_back("QJBCONV_PASSWORD_FILE=" + right.string());
  const auto cold = converter.convert(document("password.odt"), pdf, "17");
  ASSERT_EQ(cold.exitStatus, 0) << cold.standardError;
  EXPECT_TRUE(waitingSpares(converter.shelf()).count(*next)) << "a spare had the password";
  EXPECT_NE(converter.textOf(pdf).find("Heading 2"), std::string::npos);
}

}  // namespace
}  // namespace qjbconv
