// Which documents a warm spare converts as a run's own engine would.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "engine/documents/package_builder.h"
#include "engine/documents/spare_suitability.h"
#include "support/cold_reasons.h"

namespace qjbconv::engine {
namespace {

using testing_packages::package;
using testing_packages::Parts;

constexpr char kWordNamespaces[] =
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"";

std::string relationship(const std::string& type, const std::string& target, bool external) {
  return "<Relationship Id=\"r" + std::to_string(target.size()) +
         "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/" + type +
         "\" Target=\"" + target + "\"" + (external ? " TargetMode=\"External\"" : "") + "/>";
}

// A DOCX whose body is `body` and whose document has `relationships` besides its own.
std::string docx(const std::string& body, const std::string& relationships = "", Parts more = {}) {
  Parts parts{
      {"[Content_Types].xml",
       "<?xml version=\"1.0\"?><Types "
       "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"},
      {"_rels/.rels", "<Relationships>" +
                          relationship("officeDocument", "word/document.xml", false) +
                          "</Relationships>"},
      {"word/_rels/document.xml.rels", "<Relationships>" +
                                           relationship("image", "media/a.png", false) +
                                           relationships + "</Relationships>"},
      {"word/document.xml", std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document ") +
                                kWordNamespaces + "><w:body>" + body + "</w:body></w:document>"},
      {"word/media/a.png", "\x89PNG\r\n\x1a\n not really"},
  };
  parts.insert(parts.end(), more.begin(), more.end());
  return package(parts);
}

// A paragraph with a picture its relationship `id` links (not embeds).
std::string linkedPicture(const std::string& id) {
  return "<w:p><w:r><w:drawing><a:blip r:link=\"" + id + "\"/></w:drawing></w:r></w:p>";
}

std::string run(const std::string& instruction) {
  return "<w:r><w:instrText xml:space=\"preserve\">" + instruction + "</w:instrText></w:r>";
}
std::string field(const std::string& runs) {
  return "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r>" + runs +
         "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>1</w:t></w:r>"
         "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p>";
}

// An ODT whose body is `body`.
std::string odt(const std::string& body) {
  return package({{"mimetype", "application/vnd.oasis.opendocument.text"},
                  {"content.xml",
                   "<office:document-content "
                   "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                   "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
                   "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
                   "xmlns:xlink=\"http://www.w3.org/1999/xlink\"><office:body><office:text>" +
                       body + "</office:text></office:body></office:document-content>"},
                  {"Pictures/a.png", "\x89PNG\r\n\x1a\n not really"}});
}

struct Case {
  const char* name;
  std::string document;
  bool suits;
};

void expectJudged(const std::vector<Case>& cases) {
  for (const auto& c : cases) EXPECT_EQ(suitsASpare(c.document), c.suits) << c.name;
}

TEST(SpareSuitabilityTest, RtfThatDrawsNothingFromOtherFilesSuitsASpare) {
  const std::string padding(400, ' ');
  expectJudged({
      {"plain RTF", "{\\rtf1\\ansi Hello\\par}", true},
      {"after a byte-order mark and blanks", "\xEF\xBB\xBF \r\n{\\RTF1 Hello}", true},
      {"a field of its own", "{\\rtf1{\\field{\\*\\fldinst PAGE}{\\fldrslt 1}}}", true},
      {"a hyperlink", "{\\rtf1{\\field{\\*\\fldinst HYPERLINK \"http://x/\"}{\\fldrslt x}}}", true},
      {"an included picture",
       "{\\rtf1{\\field{\\*\\fldinst INCLUDEPICTURE \"pic.png\" \\\\d}{\\fldrslt }}}", false},
      {"included text", "{\\rtf1{\\field{\\*\\fldinst  IncludeText other.doc}}}", false},
      {"a name split over groups", "{\\rtf1{\\field{\\*\\fldinst {INCL}{UDEPICTURE a.png}}}}",
       false},
      {"a name split by a formatting word", "{\\rtf1{\\field{\\*\\fldinst INCL\\b UDETEXT a}}}",
       false},
      {"a name ended by a tab", "{\\rtf1{\\field{\\*\\fldinst LINK\\tab Excel a b}}}", false},
      {"a name written with an escape", "{\\rtf1{\\field{\\*\\fldinst \\'49NCLUDEPICTURE a}}}",
       false},
      {"a name far into its group",
       "{\\rtf1{\\field{\\*\\fldinst " + padding + "{}INCLUDEPICTURE a}}}", false},
      {"a linked object", "{\\rtf1{\\object\\objautlink{\\*\\objdata 0102}}}", false},
      {"a DDE link", "{\\rtf1{\\field{\\*\\fldinst {DDEAUTO Excel a b}}}}", false},
      {"the document's path", "{\\rtf1{\\field{\\*\\fldinst FILENAME \\\\p}{\\fldrslt x}}}", false},
      {"the document's name alone", "{\\rtf1{\\field{\\*\\fldinst FILENAME}{\\fldrslt x}}}", true},
      // The engine never opens a template, nor looks for it.
      {"an attached template", "{\\rtf1{\\*\\template C:\\\\t.dot}}", true},
      {"a linked shape picture", "{\\rtf1{\\sp{\\sn pibName}{\\sv pic.png}}}", false},
      {"HTML", "<html><body>{\\rtf1}</body></html>", false},
      {"a document of the older binary format", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8),
       false},
      {"nothing", "", false},
  });
}

TEST(SpareSuitabilityTest, PackagesThatDrawNothingFromOtherFilesSuitASpare) {
  const std::string text = "<w:p><w:r><w:t>Hello</w:t></w:r></w:p>";
  const std::string utf16Field = [] {
    const std::string xml = std::string("<?xml version=\"1.0\" encoding=\"UTF-16\"?><w:document ") +
                            kWordNamespaces + "><w:body>" + field(run("INCLUDETEXT a.docx")) +
                            "</w:body></w:document>";
    std::string wide = "\xFF\xFE";
    for (char c : xml) wide += std::string{c, '\0'};
    return wide;
  }();
  expectJudged({
      {"a plain DOCX", docx(text), true},
      {"fields of its own, and a hyperlink",
       docx(field(run("PAGE")) + field(run(" HYPERLINK \"http://x/\" ")),
            relationship("hyperlink", "http://x/", true)),
       true},
      {"a picture linked by a relationship", docx(text, relationship("image", "C:/a.png", true)),
       false},
      // What a relationship is used for counts, not the type it declares.
      {"a picture linked through a hyperlink's relationship",
       docx(linkedPicture("r10"), relationship("hyperlink", "secret.png", true)), false},
      {"the same, beside it by a dot",
       docx(linkedPicture("r12"), relationship("hyperlink", "./secret.png", true)), false},
      {"the same, by a way up",
       docx(linkedPicture("r13"), relationship("hyperlink", "../secret.png", true)), false},
      {"the same, by an absolute path",
       docx(linkedPicture("r15"), relationship("hyperlink", "/tmp/secret.png", true)), false},
      {"a hyperlink to a file beside it",
       docx("<w:p><w:hyperlink r:id=\"r10\"><w:r><w:t>x</w:t></w:r></w:hyperlink></w:p>",
            relationship("hyperlink", "secret.png", true)),
       true},
      {"a picture of another part that numbers its relationships alike",
       docx(text, relationship("hyperlink", "secret.png", true),
            {{"word/header1.xml",
              std::string("<w:hdr ") + kWordNamespaces + ">" + linkedPicture("r10") + "</w:hdr>"},
             {"word/_rels/header1.xml.rels",
              "<Relationships><Relationship Id=\"r10\" Type=\"http://schemas.openxmlformats.org/"
              "officeDocument/2006/relationships/image\" "
              "Target=\"media/a.png\"/></Relationships>"}}),
       true},
      {"an attached template",
       docx(text, relationship("attachedTemplate", "Normal.dotm", true),
            {{"word/settings.xml", std::string("<w:settings ") + kWordNamespaces +
                                       "><w:attachedTemplate r:id=\"r11\"/></w:settings>"}}),
       true},
      {"a template named by a file's URL, as Word names it",
       docx(text, relationship("attachedTemplate", "file:///C:\\T\\Normal.dotm", true)), true},
      {"a hyperlink to a file's URL",
       docx("<w:p><w:hyperlink r:id=\"r16\"><w:r><w:t>x</w:t></w:r></w:hyperlink></w:p>",
            relationship("hyperlink", "file:///C:/a.png", true)),
       true},
      {"an internal relationship to a share",
       docx(text, relationship("image", "\\\\server\\a.png", false)), false},
      {"a picture linked through the template's relationship",
       docx(linkedPicture("r11"), relationship("attachedTemplate", "Normal.dotm", true)), false},
      {"an internal relationship to a URL",
       docx(text, relationship("image", "file:///a.png", false)), false},
      {"a name split over runs", docx(field(run("INCLUDE") + run("PICTURE \"a.png\""))), false},
      {"a field after another", docx(field(run("PAGE")) + field(run("LINK Excel a b"))), false},
      {"the document's path", docx(field(run(" FILENAME \\p "))), false},
      {"the document's path, the switch in a run of its own",
       docx(field(run(" FILENAME ") + run("\\P"))), false},
      {"the document's name alone", docx(field(run(" FILENAME \\* MERGEFORMAT "))), true},
      {"a simple field",
       docx("<w:p><w:fldSimple w:instr=\" INCLUDETEXT a.docx \"><w:r><w:t>x</w:t></w:r>"
            "</w:fldSimple></w:p>"),
       false},
      {"a field in a part written in UTF-16", docx(text, "", {{"word/header1.xml", utf16Field}}),
       false},
      {"a VML picture by its path",
       docx("<w:p><w:r><w:pict><v:shape><v:imagedata o:href=\"file:///C:/a.png\"/></v:shape>"
            "</w:pict></w:r></w:p>"),
       false},
      {"a chunk of another format", docx("<w:altChunk r:id=\"r9\"/>"), false},
      {"a document type that names its definition, as OpenOffice wrote it",
       docx(text, "",
            {{"word/footer1.xml",
              "<!DOCTYPE x PUBLIC \"-//OpenOffice.org//DTD x//EN\" \"x.dtd\"><x/>"}}),
       true},
      {"a document type declaration",
       docx(text, "",
            {{"word/footer1.xml", "<!DOCTYPE x [<!ENTITY e SYSTEM \"a.txt\">]><x>&e;</x>"}}),
       false},
      {"an SVG picture that draws another file",
       docx(text, "", {{"word/media/b.svg", "<svg><image href=\"a.png\"/></svg>"}}), false},
      {"an embedded package that links a picture",
       docx(text, "",
            {{"word/embeddings/a.xlsx", docx(text, relationship("image", "a.png", true))}}),
       false},
      {"an embedded package of its own", docx(text, "", {{"word/embeddings/a.docx", docx(text)}}),
       true},
      {"a damaged embedded object of the older formats",
       docx(text, "",
            {{"word/embeddings/o.bin", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)}}),
       false},
      {"a damaged package", docx(text).substr(0, 200), false},
      {"a plain ODT", odt("<text:p>Hello <text:a xlink:href=\"http://x/\">x</text:a></text:p>"),
       true},
      {"an ODT picture of its own",
       odt("<draw:frame><draw:image xlink:href=\"Pictures/a.png\"/></draw:frame>"), true},
      {"an ODT picture beside the document",
       odt("<draw:frame><draw:image xlink:href=\"../a.png\"/></draw:frame>"), false},
      {"an ODT picture by an escaped way up",
       odt("<draw:frame><draw:image xlink:href=\"%2e%2e/a.png\"/></draw:frame>"), false},
      {"an ODT section of another file",
       odt("<text:section><text:section-source xlink:href=\"b.odt\"/></text:section>"), false},
      {"an ODT DDE source", odt("<text:section><office:dde-source/></text:section>"), false},
      {"an ODT's path", odt("<text:p><text:file-name text:display=\"full\"/></text:p>"), false},
      {"an ODT's folder", odt("<text:p><text:file-name text:display=\"path\"/></text:p>"), false},
      {"an ODT's file name, shown whole by default", odt("<text:p><text:file-name/></text:p>"),
       false},
      {"an ODT's file name alone",
       odt("<text:p><text:file-name text:display=\"name-and-extension\"/></text:p>"), true},
  });
}

// A cold RTF or package says why, for a developer who asks; a warm one says nothing.
TEST(SpareSuitabilityTest, AColdDocumentSaysWhy) {
  expectColdReasons({
      {"a plain RTF", "{\\rtf1 Hello\\par}", nullptr},
      {"an RTF that includes a picture",
       "{\\rtf1 {\\field{\\*\\fldinst INCLUDEPICTURE a.png}{\\fldrslt x}}}", kFieldReadsFiles},
      {"an RTF with a linked object", "{\\rtf1 {\\object\\objlink x}}",
       "it links an object or a picture"},
      {"an RTF instruction written with escapes",
       "{\\rtf1 {\\field{\\*\\fldinst \\'49NCLUDETEXT a}{\\fldrslt x}}}",
       "a field's instruction is written with escapes"},
      {"a plain DOCX", docx("<w:p><w:r><w:t>Hello</w:t></w:r></w:p>"), nullptr},
      {"a DOCX that includes text", docx(field(run("INCLUDETEXT a.docx"))), kFieldReadsFiles},
      {"a DOCX with a picture linked by a relationship",
       docx("<w:p/>", relationship("image", "C:/a.png", true)),
       "a relationship leads outside the package, not as a hyperlink or a template"},
      {"a DOCX that draws in another document", docx("<w:p><w:altChunk r:id=\"x\"/></w:p>"),
       "an element draws on another file or a data source"},
      {"an ODT that links a section to a file",
       odt("<text:p><draw:frame><draw:image xlink:href=\"../a.png\"/></draw:frame></text:p>"),
       "a reference leads out of the package"},
      {"a package whose XML is broken", docx("<w:p>"), "a part is not well-formed XML"},
  });
}

TEST(SpareSuitabilityTest, APackageTooLargeToReadWholeConvertsCold) {
  // Parts are read unpacked within a bound: a package that unpacks to more is not read on.
  const std::string text = "<w:p><w:r><w:t>Hello</w:t></w:r></w:p>";
  const std::string huge = "<x>" + std::string(70u << 20, ' ') + "</x>";
  const std::string document = docx(text, "", {{"word/huge.xml", huge}});
  EXPECT_LT(document.size(), 1u << 20);
  EXPECT_FALSE(suitsASpare(document));
}

// `piece` over and over, to at least `bytes`.
std::string repeated(const std::string& piece, std::size_t bytes) {
  std::string made;
  while (made.size() < bytes) made += piece;
  return made;
}

// Judging costs work in proportion to the document's size, whatever its shape; what cannot
// be judged within the bounds converts cold.
TEST(SpareSuitabilityTest, JudgingWorksInProportionToTheDocument) {
  constexpr std::size_t kSize = 1u << 20;
  const std::vector<Case> cases = {
      {"many fields of its own",
       "{\\rtf1" + repeated("{\\field{\\*\\fldinst PAGE}{\\fldrslt 1}}", kSize) + "}", true},
      {"many instructions in one group", "{\\rtf1{" + repeated("\\fldinst x ", kSize) + "}}",
       false},
      {"instructions nested without end", "{\\rtf1" + repeated("{\\fldinst x", kSize), false},
      {"one endless instruction", "{\\rtf1{\\fldinst " + std::string(kSize, 'x') + "}}", false},
      {"groups nested deep", "{\\rtf1" + repeated("{", kSize) + "}", true},
      {"a field nested in a field",
       "{\\rtf1{\\field{\\*\\fldinst IF {\\field{\\*\\fldinst INCLUDETEXT a}} = 1}}}", false},
  };
  for (const auto& c : cases) {
    Judgement judgement;
    EXPECT_EQ(suitsASpare(c.document, judgement), c.suits) << c.name;
    EXPECT_LE(judgement.bytesLookedAt, 16 * c.document.size()) << c.name;
  }
}

TEST(SpareSuitabilityTest, JudgingStopsAtItsDeadline) {
  Judgement judgement;
  judgement.deadline = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  EXPECT_FALSE(suitsASpare("{\\rtf1 Hello}", judgement));
  EXPECT_FALSE(suitsASpare(docx("<w:p/>"), judgement));
}

TEST(SpareSuitabilityTest, XmlIsReadWithinBoundsOfDepthAndMemory) {
  // The body lies two elements deep (document, body).
  const auto nested = [](int depth) {
    return repeated("<x>", 3 * static_cast<std::size_t>(depth)) +
           repeated("</x>", 4 * static_cast<std::size_t>(depth));
  };
  Judgement deepest;
  EXPECT_TRUE(suitsASpare(docx(nested(kDeepestElement - 2)), deepest));
  EXPECT_EQ(deepest.deepestNesting, kDeepestElement);
  // Twenty million open elements once held gigabytes: reading stops one past the bound.
  const std::string deep = docx(nested(1'000'000));
  Judgement tooDeep;
  EXPECT_FALSE(suitsASpare(deep, tooDeep));
  EXPECT_EQ(tooDeep.deepestNesting, kDeepestElement);
  EXPECT_LE(tooDeep.bytesLookedAt, deep.size() + 8u * 1'000'000);
  // A start tag the parser must hold whole, larger than what it may hold.
  const std::string wide = "<w:p w:x=\"" + std::string(kMostParserMemory + 1, 'a') + "\"/>";
  EXPECT_FALSE(suitsASpare(docx(wide)));
  // The same, within the bound.
  EXPECT_TRUE(suitsASpare(docx("<w:p w:x=\"" + std::string(1u << 20, 'a') + "\"/>")));
}

}  // namespace
}  // namespace qjbconv::engine
