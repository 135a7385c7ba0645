// Of /dev the engine reaches the devices it needs and nothing else: a user's picture in
// /dev/shm, a folder of files like any other, is never drawn into an output, whichever
// kind of document names it, cold or warm.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "e2e/converter.h"
#include "engine/shelf/sealed_document.h"
#include "engine/warm/claim.h"
#include "engine/warm/keeper_conversion.h"
#include "support/eventually.h"
#include "support/package_parts.h"

extern char** environ;

namespace qjbconv {
namespace {

// A document of one kind that draws the picture at `picture` by its absolute name.
struct LinkingDocument {
  const char* kind;
  std::string fileName;
  std::string (*make)(const fs::path& picture);
};

std::string rtfIncludingPicture(const fs::path& picture) {
  return "{\\rtf1\\ansi{\\fonttbl{\\f0 Times;}}\\pard Before {\\field{\\*\\fldinst INCLUDEPICTURE "
         "\"" +
         picture.string() + "\" \\\\d}{\\fldrslt }} after\\par}";
}

std::string htmlWithImage(const fs::path& picture) {
  return "<html><body><p>Before <img src=\"file://" + picture.string() +
         "\"> after</p></body></html>";
}

std::string packageBytes(const std::vector<std::pair<std::string, std::string>>& parts) {
  TempFolder folder;
  const auto package = folder.path() / "package.zip";
  if (!testing::writePackage(package, parts)) ADD_FAILURE() << "cannot write a package";
  return testing::readAll(package);
}

std::string docxLinkingImage(const fs::path& picture) {
  const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
  const std::string relationships =
      "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  return packageBytes({
      {"[Content_Types].xml",
       xml + "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
             "<Default Extension=\"rels\" "
             "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
             "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
             "<Override PartName=\"/word/document.xml\" ContentType=\"application/"
             "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>"},
      {"_rels/.rels",
       xml +
           "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
           "<Relationship Id=\"rId1\" Type=\"" +
           relationships + "/officeDocument\" Target=\"word/document.xml\"/></Relationships>"},
      {"word/_rels/document.xml.rels",
       xml +
           "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
           "<Relationship Id=\"rIdPicture\" Type=\"" +
           relationships + "/image\" Target=\"file://" + picture.string() +
           "\" TargetMode=\"External\"/></Relationships>"},
      {"word/document.xml",
       xml +
           "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
           "xmlns:r=\"" +
           relationships +
           "\" "
           "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
           "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
           "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><w:body><w:p>"
           "<w:r><w:t>Before</w:t></w:r><w:r><w:drawing><wp:inline>"
           "<wp:extent cx=\"720000\" cy=\"720000\"/><wp:docPr id=\"1\" name=\"Picture\"/>"
           "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/"
           "picture\"><pic:pic><pic:nvPicPr><pic:cNvPr id=\"1\" name=\"Picture\"/><pic:cNvPicPr/>"
           "</pic:nvPicPr><pic:blipFill><a:blip r:link=\"rIdPicture\"/><a:stretch><a:fillRect/>"
           "</a:stretch></pic:blipFill><pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/>"
           "<a:ext cx=\"720000\" cy=\"720000\"/></a:xfrm><a:prstGeom prst=\"rect\"/></pic:spPr>"
           "</pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>"
           "<w:r><w:t>after</w:t></w:r></w:p></w:body></w:document>"},
  });
}

std::string odtDrawingImage(const fs::path& picture) {
  const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  return packageBytes({
      {"mimetype", "application/vnd.oasis.opendocument.text"},
      {"META-INF/manifest.xml",
       xml + "<manifest:manifest "
             "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
             "manifest:version=\"1.2\"><manifest:file-entry manifest:full-path=\"/\" "
             "manifest:media-type=\"application/vnd.oasis.opendocument.text\"/>"
             "<manifest:file-entry manifest:full-path=\"content.xml\" "
             "manifest:media-type=\"text/xml\"/></manifest:manifest>"},
      {"content.xml",
       xml +
           "<office:document-content "
           "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
           "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
           "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
           "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
           "xmlns:xlink=\"http://www.w3.org/1999/xlink\" office:version=\"1.2\"><office:body>"
           "<office:text><text:p>Before <draw:frame draw:name=\"Picture\" "
           "text:anchor-type=\"as-char\" svg:width=\"2cm\" svg:height=\"2cm\"><draw:image "
           "xlink:href=\"file://" +
           picture.string() +
           "\" xlink:type=\"simple\" xlink:show=\"embed\" xlink:actuate=\"onLoad\"/></draw:frame>"
           " after</text:p></office:text></office:body></office:document-content>"},
  });
}

const LinkingDocument kDocuments[] = {
    {"RTF INCLUDEPICTURE", "linking.rtf", rtfIncludingPicture},
    {"DOCX linked image", "linking.docx", docxLinkingImage},
    {"HTML img", "linking.html", htmlWithImage},
    {"ODT draw:image", "linking.odt", odtDrawingImage},
};

// The outputs a picture would be drawn into (a PDF draws every picture, an ODT keeps what
// it could read), by their format codes.
constexpr std::pair<const char*, int> kOutputs[] = {{"pdf", 17}, {"odt", 23}};

// A picture of the user's in /dev/shm, readable by the user alone, for the test's time.
class PictureInSharedMemory {
 public:
  PictureInSharedMemory()
      : path_("/dev/shm/qjbconv-test-" + std::to_string(std::random_device()()) + ".png") {
    std::ofstream(path_, std::ios::binary) << kPng;
    fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write);
  }
  ~PictureInSharedMemory() { fs::remove(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

class DeviceReach : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::is_directory("/dev/shm")) << "this test needs /dev/shm";
    ASSERT_TRUE(fs::exists(picture.path())) << "cannot write " << picture.path();
  }

  PictureInSharedMemory picture;
  TempFolder docs;
};

TEST_F(DeviceReach, APictureInDevShmIsNeverDrawnCold) {
  Converter converter;
  const auto beside = docs.write("beside.png", kPng);
  for (const auto& document : kDocuments) {
    SCOPED_TRACE(document.kind);
    const auto linking = docs.write(document.fileName, document.make(picture.path()));
    for (const auto& [extension, code] : kOutputs) {
      const auto output = docs.path() / ("leaked." + std::string(extension));
      const auto result = converter.convert(linking, output, std::to_string(code));
      EXPECT_EQ(result.exitStatus, 0) << result.standardError;
      EXPECT_EQ(picturesIn(output), 0) << extension;
    }
    // The fixture: the same document drawing a picture beside it draws it.
    const auto drawing = docs.write("drawing-" + document.fileName, document.make(beside));
    const auto kept = docs.path() / "kept.pdf";
    ASSERT_EQ(converter.convert(drawing, kept, "17").exitStatus, 0);
    EXPECT_GE(picturesIn(kept), 1) << "the fixture draws no picture at all";
  }
  converter.expectNothingLeft();
}

// A spare is handed each document directly (a run's judge would send them cold, as they
// draw files), as a run hands it its own.
// The keeper of the test's spares, under its own cache and temp folder, ended with the test.
class TestKeeper {
 public:
  TestKeeper() {
    ::setenv("XDG_CACHE_HOME", cache_.path().c_str(), 1);
    ::setenv("TMPDIR", temp_.path().c_str(), 1);
    ::setenv("QJBCONV_WARM", "60", 1);
    char* argv[] = {const_cast<char*>(QJBCONV_KEEPER), nullptr};
    if (::posix_spawn(&pid_, QJBCONV_KEEPER, nullptr, nullptr, argv, environ) != 0) pid_ = -1;
  }
  ~TestKeeper() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    for (const char* name : {"XDG_CACHE_HOME", "TMPDIR", "QJBCONV_WARM"}) ::unsetenv(name);
  }
  [[nodiscard]] bool started() const { return pid_ > 0; }

 private:
  TempFolder cache_, temp_;
  pid_t pid_ = -1;
};

// A spare is handed each document directly (a run's judge would send them cold, as they
// draw files), as a run hands it its own.
TEST_F(DeviceReach, APictureInDevShmIsNeverDrawnByASpare) {
  ASSERT_TRUE(fs::exists(QJBCONV_KEEPER)) << "the keeper's program was not built";
  const TestKeeper keeper;
  ASSERT_TRUE(keeper.started()) << "cannot start " << QJBCONV_KEEPER;
  for (const auto& document : kDocuments) {
    for (const auto& [extension, code] : kOutputs) {
      SCOPED_TRACE(std::string(document.kind) + " to " + extension);
      std::optional<engine::WarmStart> warm;
      // A loaded machine starts the keeper's engine slowly.
      ASSERT_TRUE(testing::eventually(
          [&] {
            auto sealed = engine::sealedDocument(document.make(picture.path()));
            if (!sealed) return false;
            warm = engine::claimSpareForJudged(document.fileName, std::move(*sealed),
                                               std::chrono::steady_clock::now() + 10s);
            return warm.has_value();
          },
          180s, 50ms))
          << "no spare was offered";
      const auto output = docs.path() / ("leaked." + std::string(extension));
      engine::KeeperConversion conversion(std::move(*warm), docs.path() / document.fileName,
                                          std::chrono::steady_clock::time_point::max());
      conversion.open(u"");
      conversion.save(output, code, {});
      conversion.letGo();
      EXPECT_EQ(picturesIn(output), 0);
    }
  }
}

}  // namespace
}  // namespace qjbconv
