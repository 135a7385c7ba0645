// Real conversions of the project's own documents (tests/data): the built program with a
// WORK.QJB beside it, driving the engine installed on this machine.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "base/utf8.h"
#include "e2e/converter.h"
#include "e2e/engine_support.h"
#include "e2e/listener.h"
#include "e2e/relative_links.h"
#include "engine/uno/pipe_names.h"
#include "posix/unique_fd.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

namespace qjbconv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TempFolder;

struct ConversionCase {
  std::string input, code, extension, expected;
};

void PrintTo(const ConversionCase& c, std::ostream* os) {
  *os << c.input << " as " << c.extension;
}

class RealConversion : public EngineTest, public ::testing::WithParamInterface<ConversionCase> {};

TEST_P(RealConversion, WritesTheOutputWithTheInputsText) {
  const auto& c = GetParam();
  const auto output = docs.path() / ("out." + c.extension);
  const auto result = converter.convert(document(c.input), output, c.code);
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  EXPECT_EQ(result.standardError, "");
  EXPECT_TRUE(converter.jobFileGone());
  ASSERT_TRUE(fs::exists(output));
  std::string text;
  if (c.code == "7") {
    text = utf16leToUtf8(testing::readAll(output));
  } else if (c.code == "2") {
    text = testing::readAll(output);
  } else {
    text = converter.textOf(output);
  }
  EXPECT_NE(text.find(c.expected), std::string::npos) << text;
  converter.expectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, RealConversion,
    ::testing::Values(
        ConversionCase{"sources/formatting.rtf", "16", "docx", "This is a test of formatting"},
        ConversionCase{"tables.docx", "17", "pdf", "Lebron James"},
        ConversionCase{"table.odt", "0", "doc", "Another header"},
        ConversionCase{"notes.docx", "23", "odt", "Test footnote"},
        ConversionCase{"sources/heading.rtf", "6", "rtf", "Heading 2"},
        ConversionCase{"unicode.odt", "7", "txt", "\xE2\x80\x9C\xE2\x80\x9D\xE2\x80\x99\xC3\xA7"},
        ConversionCase{"sources/footnote.rtf", "2", "txt", "landmark study"},
        ConversionCase{"inline_formatting.docx", "12", "docx", "Small Caps"},
        ConversionCase{"lists.docx", "11", "xml", "Sub paragrap"},
        ConversionCase{"heading.doc", "16", "docx", "Text below the second heading"},
        // A view shows comments and notes in controls of their own; the engine needs the
        // definitions of Writer's controls for them, or it aborts exporting such a document.
        ConversionCase{"comment.docx", "17", "pdf", "A paragraph with a comment"},
        ConversionCase{"sources/comment.rtf", "17", "pdf", "The note"}),
    [](const ::testing::TestParamInfo<ConversionCase>& param) {
      auto name = fs::path(param.param.input).filename().string() + "_to_" + param.param.extension;
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

TEST_F(EngineTest, HtmlInputIsReadAsATextDocument) {
  const auto input =
      docs.write("page.html", "<html><body><h1>Web heading</h1><p>Web words</p></body></html>");
  for (const auto& [code, extension] : {std::pair{"16", "docx"}, std::pair{"17", "pdf"}}) {
    const auto output = docs.path() / ("page." + std::string(extension));
    EXPECT_EQ(converter.convert(input, output, code).exitStatus, 0);
    ASSERT_TRUE(fs::exists(output)) << extension;
    EXPECT_NE(converter.textOf(output).find("Web words"), std::string::npos) << extension;
  }
  converter.expectNothingLeft();
}

// A time limit past its maximum means the maximum: the run's deadline lies ahead of it,
// however many digits the setting has.
TEST_F(EngineTest, ATimeLimitPastItsMaximumMeansTheMaximum) {
  for (const char* seconds : {"9999999999", "18446744073709551616"}) {
    converter.extraEnvironment = {std::string("QJBCONV_TIMEOUT=") + seconds};
    const auto output = docs.path() / "out.docx";
    const auto result = converter.convert(document("sources/heading.rtf"), output, "16");
    EXPECT_EQ(result.exitStatus, 0) << seconds << ": " << result.standardError;
    EXPECT_TRUE(fs::exists(output)) << seconds;
    fs::remove(output);
  }
  converter.expectNothingLeft();
}

TEST_F(EngineTest, AnOutputThatIsTheInputIsConvertedInPlace) {
  const auto input = docs.path() / "in.rtf";
  fs::copy_file(document("sources/heading.rtf"), input);
  const std::string original = testing::readAll(input);
  const auto result = converter.convert(input, input, "6");
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  ASSERT_TRUE(fs::exists(input));
  EXPECT_TRUE(testing::readAll(input).starts_with("{\\rtf1"));
  EXPECT_NE(testing::readAll(input), original);  // written anew by the engine
  EXPECT_NE(converter.textOf(input).find("Heading 2"), std::string::npos);
  converter.expectNothingLeft();
}

// What a file holds decides how it is read; only a file that nothing but the plain-text
// fallback can read is refused, and then only under a word-processing document's name.
TEST_F(EngineTest, FilesReadForWhatTheyHold) {
  const std::string html = "<html><body><p>Held words</p></body></html>";
  const fs::path inputs[] = {docs.write("page.doc", html), docs.write("notes.txt", "Held words"),
                             docs.write("rich.docx", "{\\rtf1 Held words}")};
  for (const auto& input : inputs) {
    const auto output = docs.path() / (input.filename().string() + ".odt");
    const auto result = converter.convert(input, output, "23");
    EXPECT_EQ(result.exitStatus, 0) << input << ": " << result.standardError;
    EXPECT_NE(converter.textOf(output).find("Held words"), std::string::npos) << input;
  }
  converter.expectNothingLeft();
}

std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// The results of the PAGE fields of a part of a DOCX, as written, in order: the text of
// the runs between each field's separator and its end.
std::vector<std::string> pageResultsIn(const std::string& xml) {
  std::vector<std::string> results;
  for (auto at = xml.find("instrText"); at != std::string::npos;
       at = xml.find("instrText", at + 1)) {
    const auto codeStart = xml.find('>', at);
    const auto codeEnd = xml.find('<', codeStart);
    if (codeStart == std::string::npos || codeEnd == std::string::npos) break;
    std::string code = xml.substr(codeStart + 1, codeEnd - codeStart - 1);
    std::erase(code, ' ');
    if (code != "PAGE") continue;
    const auto separate = xml.find("separate", codeEnd);
    const auto end = xml.find("fldCharType=\"end", separate);
    if (separate == std::string::npos || end == std::string::npos) break;
    std::string result;
    for (const auto& text : valuesAfter(xml.substr(separate, end - separate), "<w:t", '<')) {
      result += text.substr(text.find('>') + 1);
    }
    results.push_back(result);
  }
  return results;
}

// What a DOCX package holds: "<headers> <footers> <titlePg> <media> <hyperlinks>
// <embeddings> <PAGE results>", the PAGE fields' results as written, in order of the parts.
std::string partsOf(const fs::path& docx) {
  const auto names = testing::partNames(docx);
  if (names.empty()) return "unreadable";
  const auto count = [&](const std::string& prefix) {
    return std::count_if(names.begin(), names.end(),
                         [&](const std::string& name) { return name.starts_with(prefix); });
  };
  std::vector<std::string> pages;
  for (const auto& name : names) {
    const bool pagePart = name == "word/document.xml" ||
                          ((name.starts_with("word/header") || name.starts_with("word/footer")) &&
                           name.ends_with(".xml") && name.find('/', 5) == std::string::npos);
    if (!pagePart) continue;
    for (auto& result : pageResultsIn(partOf(docx, name))) pages.push_back(std::move(result));
  }
  std::string joined;
  for (const auto& page : pages) joined += (joined.empty() ? "" : ",") + page;
  return std::to_string(count("word/header")) + " " + std::to_string(count("word/footer")) + " " +
         std::to_string(occurrences(partOf(docx, "word/document.xml"), "titlePg")) + " " +
         std::to_string(count("word/media/")) + " " +
         std::to_string(
             occurrences(partOf(docx, "word/_rels/document.xml.rels"), "relationships/hyperlink")) +
         " " + std::to_string(count("word/embeddings/")) + " " + (joined.empty() ? "-" : joined);
}

TEST_F(EngineTest, WhatOnlyLayoutFillsInIsKept) {
  struct Case {
    std::vector<std::string> inputs;
    const char* parts;               // of the DOCX output, as partsOf tells them
    std::vector<std::string> words;  // of the PDF output
    int pdfPictures;
  };
  const Case cases[] = {
      // A different first-page header and footer, PAGE fields in the footers (page 2's
      // footer is the default one, the first page's its own), a picture that carries a
      // hyperlink, and a second page.
      {{"layout.docx", "sources/layout.rtf"},
       "2 2 1 1 1 0 2,1",
       {"First page header text", "First footer, page 1", "Other pages header text",
        "Footer, page 2"},
       1},
      // A text document embedded in another: a package part of its own (with the picture
      // that stands for it) in DOCX, its words drawn in PDF.
      {{"embedded.odt", "embedded.docx"},
       "0 0 0 1 0 1 -",
       {"Before the embedded object", "Words inside the embedded object",
        "After the embedded object"},
       0},
  };
  for (const auto& kept : cases) {
    for (const auto& input : kept.inputs) {
      const auto docx = docs.path() / "kept.docx";
      ASSERT_EQ(converter.convert(document(input), docx, "16").exitStatus, 0) << input;
      EXPECT_EQ(partsOf(docx), kept.parts) << input;
      const auto pdf = docs.path() / "kept.pdf";
      ASSERT_EQ(converter.convert(document(input), pdf, "17").exitStatus, 0) << input;
      const auto text = converter.textOf(pdf);
      for (const auto& expected : kept.words) {
        EXPECT_NE(text.find(expected), std::string::npos) << input << ": " << expected << "\n"
                                                          << text;
      }
      EXPECT_GE(picturesIn(pdf), kept.pdfPictures) << input;
      // A page holds its pictures: it is the one file a run writes.
      const auto html = docs.path() / "page" / "kept.html";
      fs::create_directories(html.parent_path());
      ASSERT_EQ(converter.convert(document(input), html, "8").exitStatus, 0) << input;
      const auto pictures = valuesAfter(testing::readAll(html), "<img src=\"", '"');
      EXPECT_GE(pictures.size(), static_cast<std::size_t>(kept.pdfPictures)) << input;
      for (const auto& picture : pictures)
        EXPECT_TRUE(picture.starts_with("data:image/")) << input << ": " << picture;
      EXPECT_EQ(std::distance(fs::directory_iterator(html.parent_path()), {}), 1) << input;
    }
  }
  converter.expectNothingLeft();
}

// An output is laid out as the document's own place would have it: relative links lead
// from the output's folder to where the input's led, for each format in and out, whatever
// folder the engine wrote the output in first, and nothing is encrypted that was not (the
// password a caller passes for documents that have none locks nothing).
TEST_F(EngineTest, OutputsLinkFromWhereTheyAreAndAreNotLocked) {
  const auto inputs = linkedInputs(converter, docs.path());
  ASSERT_EQ(inputs.size(), 4u);
  const auto out = docs.path() / "out" / "deeper" / "still";
  fs::create_directories(out);
  for (const auto& input : inputs) {
    for (const auto& output : linkedOutputs()) {
      if (!engineExportsLinks(input, output)) continue;
      SCOPED_TRACE(input.filename().string() + " to " + output.name);
      const auto result = converter.convert(input, out / output.name, output.code);
      ASSERT_EQ(result.exitStatus, 0) << result.standardError;
      EXPECT_EQ(outsideLinksOf(out / output.name), output.links);
    }
  }
  EXPECT_EQ(partOf(out / "link.odt", "META-INF/manifest.xml").find("encryption-data"),
            std::string::npos);
}

// The fonts a PDF embeds for its page `page`, as `pdffonts` lists them.
std::string fontsOf(const fs::path& pdf, std::size_t page) {
  std::string listed;
  const std::string pages = std::to_string(page);
  const std::string command =
      "pdffonts -f " + pages + " -l " + pages + " '" + pdf.string() + "' 2>&1";
  if (FILE* output = ::popen(command.c_str(), "r")) {
    std::array<char, 512> line{};
    while (std::fgets(line.data(), line.size(), output) != nullptr) listed += line.data();
    ::pclose(output);
  }
  return listed;
}

// Text in the fonts Word documents name most is laid out in faces with the same metrics,
// so that lines break and pages end where they do in Word, never in a generic fallback.
// Each font has a page of its own, as some share a face.
TEST_F(EngineTest, WordsCommonFontsAreLaidOutInFacesOfTheSameMetrics) {
  const struct {
    const char* font;
    const char* face;
    const char* package;
  } faces[] = {
      {"Calibri", "Carlito", "fonts-crosextra-carlito"},
      {"Cambria", "Caladea", "fonts-crosextra-caladea"},
      {"Arial", "LiberationSans", "fonts-liberation2"},
      {"Times New Roman", "LiberationSerif", "fonts-liberation2"},
      {"Courier New", "LiberationMono", "fonts-liberation2"},
      {"Book Antiqua", "P052", "fonts-urw-base35"},
      {"Palatino Linotype", "P052", "fonts-urw-base35"},
      {"Bookman Old Style", "URWBookman", "fonts-urw-base35"},
      {"Century Gothic", "URWGothic", "fonts-urw-base35"},
      {"Century Schoolbook", "C059", "fonts-urw-base35"},
  };
  std::string table, text;
  for (std::size_t i = 0; i < std::size(faces); ++i) {
    table += "{\\f" + std::to_string(i) + " " + faces[i].font + ";}";
    text += "\\pard\\f" + std::to_string(i) + (i > 0 ? " \\page" : "") + " Text in " +
            faces[i].font + "\\par\n";
  }
  const auto input =
      docs.write("fonts.rtf", "{\\rtf1\\ansi{\\fonttbl" + table + "}\n" + text + "}");
  const auto pdf = docs.path() / "fonts.pdf";
  const auto result = converter.convert(input, pdf, "17");
  ASSERT_EQ(result.exitStatus, 0) << result.standardError;
  for (std::size_t i = 0; i < std::size(faces); ++i) {
    const auto& [font, face, package] = faces[i];
    const std::string embedded = fontsOf(pdf, i + 1);
    ASSERT_NE(embedded.find("emb sub uni"), std::string::npos)
        << "pdffonts (poppler-utils) could not list the fonts of the PDF's page " << i + 1 << ": "
        << embedded;
    EXPECT_NE(embedded.find(std::string("+") + face), std::string::npos)
        << font << " was not laid out in " << face << ", the face with its metrics: install "
        << package << " (scripts/install-deps.sh does). The page holds:\n"
        << embedded;
  }
}

TEST_F(EngineTest, FourJobsAtOnceAllConvert) {
  std::vector<std::unique_ptr<Converter>> converters;
  std::vector<std::unique_ptr<testing::RunningProgram>> runs;
  const char* inputs[] = {"sources/formatting.rtf", "tables.docx", "table.odt", "notes.docx"};
  for (int i = 0; i < 4; ++i) {
    converters.push_back(std::make_unique<Converter>());
    runs.push_back(converters.back()->start(
        document(inputs[i]), docs.path() / ("job" + std::to_string(i) + ".docx"), "16"));
  }
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(runs[i]->wait().exitStatus, 0);
    EXPECT_TRUE(fs::exists(docs.path() / ("job" + std::to_string(i) + ".docx"))) << inputs[i];
    EXPECT_TRUE(converters[i]->jobFileGone());
    converters[i]->expectNothingLeft();
  }
}

TEST_F(EngineTest, JobsSharingOneCacheAtOnceEachGetAProfile) {
  // One cache, so all but one run find the shared profile busy and take private copies.
  std::vector<std::unique_ptr<TempFolder>> apps;
  std::vector<std::unique_ptr<testing::RunningProgram>> runs;
  for (int i = 0; i < 3; ++i) {
    apps.push_back(std::make_unique<TempFolder>());
    const auto exe = testing::installConverter(apps.back()->path());
    std::ofstream(apps.back()->path() / "WORK.QJB")
        << (document("sources/heading.rtf")).string() << "|"
        << (docs.path() / ("s" + std::to_string(i) + ".odt")).string() << "|23|0\r\n";
    runs.push_back(std::make_unique<testing::RunningProgram>(exe, apps.back()->path(),
                                                             converter.environment()));
  }
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(runs[i]->wait().exitStatus, 0);
    EXPECT_TRUE(fs::exists(docs.path() / ("s" + std::to_string(i) + ".odt")));
  }
  converter.expectNothingLeft();
}

}  // namespace
}  // namespace qjbconv
