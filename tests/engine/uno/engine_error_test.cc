// What a caller is told of the engine's errors: by their numbers, never the engine's words.
#include "engine/uno/engine_error.h"

#include <gtest/gtest.h>

#include <com/sun/star/io/IOException.hpp>
#include <com/sun/star/task/ErrorCodeIOException.hpp>

#include <cstdint>
#include <string>

#include "base/failure.h"
#include "base/utf8.h"
#include "engine/uno/other_documents.h"
#include "engine/uno/uno_support.h"
#include "support/temp_folder.h"

namespace qjbconv::engine {
namespace {

struct ErrorCase {
  std::uint32_t code;
  int failure;
  std::u16string cause;
  bool outOfSpace;
};

// The class sits in bits 8 to 12, the code below; the area, a warning's bit and the bits
// of an instance's details above change nothing.
const ErrorCase kErrors[] = {
    {0x0c10, failures::kAutomationError, u"the engine could not write the document", false},
    {0x80000c10, failures::kAutomationError, u"the engine could not write the document", false},
    {0x4c10, failures::kAutomationError, u"the engine could not write the document", false},
    {0x0909, failures::kAutomationError, u"the engine's folder is full", true},
    {(3u << 26) | 0x0909, failures::kAutomationError, u"the engine's folder is full", true},
    {0x0911, failures::kOutOfMemory, u"the engine ran out of memory", false},
    {0x090e, failures::kAutomationError, u"the engine has too many files open", false},
    {0x0920, failures::kAutomationError, u"the engine ran out of room", false},
    {0x020d, failures::kAutomationError, kEngineFailed, false},
    {0x0d17, failures::kAutomationError, kEngineFailed, false},
    {0x0000, failures::kAutomationError, kEngineFailed, false},
    {0x0f15, failures::kAutomationError, u"the engine cannot write this document in that format",
     false},
    {0x0b0f, failures::kAutomationError, u"the engine could not read the document", false},
    {0x0507, failures::kAutomationError, u"the engine may not use a file it needs", false},
    {0x0302, failures::kAutomationError, u"a file the engine needs does not exist", false},
    {0x011b, failures::kAutomationError, u"the engine stopped the work", false},
    {0x1f00, failures::kAutomationError, kEngineFailed, false},  // a class not known
};

TEST(EngineError, IsToldByItsClassAndCode) {
  for (const auto& error : kErrors) {
    const auto meaning = meaningOfEngineError(error.code);
    EXPECT_EQ(meaning.failure, error.failure) << std::hex << error.code;
    EXPECT_EQ(toUtf8(meaning.cause), toUtf8(error.cause)) << std::hex << error.code;
    EXPECT_EQ(meaning.outOfSpace, error.outOfSpace) << std::hex << error.code;
  }
}

// The engine's own message (its source files, its codes as text) never reaches the line,
// for an exception with a number and for one without.
TEST(EngineError, NeverCarriesTheEnginesMessage) {
  const rtl::OUString message =
      "SfxBaseModel::impl_store <private:stream> failed: 0xc10(Error Area:Io Class:Write "
      "Code:16) at ./sfx2/source/doc/sfxbasemodel.cxx:3207";
  try {
    throw css::task::ErrorCodeIOException(message, {}, 0xc10);
  } catch (const css::uno::Exception& error) {
    EXPECT_EQ(toUtf8(automationErrorText(error)), "the engine could not write the document");
    const testing::TempFolder scratch;  // a folder with room
    const Failure failure = automationFailure(error, scratch.path());
    EXPECT_EQ(failure.number(), failures::kAutomationError);
    EXPECT_EQ(toUtf8(failure.description()), "the engine could not write the document");
  }
  try {
    throw css::io::IOException(message);
  } catch (const css::uno::Exception& error) {
    EXPECT_EQ(toUtf8(automationErrorText(error)), toUtf8(kEngineFailed));
  }
}

// The engine's out-of-space error names the caller's temporary folder that the engine's
// own is in, whatever room is left there once the engine removed what it wrote.
TEST(EngineError, OutOfSpaceNamesTheTemporaryFolder) {
  const testing::TempFolder temporary;
  try {
    throw css::task::ErrorCodeIOException("Class:Space", {}, 0x909);
  } catch (const css::uno::Exception& error) {
    const Failure failure = automationFailure(error, temporary.path() / "qjbconv-scratch-x");
    EXPECT_EQ(toUtf8(failure.description()), "the temporary folder " + temporary.path().string() +
                                                 " is full (free space there, or set TMPDIR to "
                                                 "a folder with room)");
  }
}

struct PackageCase {
  const char* mediaType;
  const char* contentTypes;
  OtherDocument kind;
};

constexpr char kWorkbook[] =
    R"(<Types><Override PartName="/xl/workbook.xml" ContentType="application/)"
    R"(vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/></Types>)";
constexpr char kMacroShow[] =
    R"(<Types><Override PartName="/ppt/presentation.xml" ContentType="application/)"
    R"(VND.MS-POWERPOINT.SLIDESHOW.MACROENABLED.MAIN+XML"/></Types>)";
// A text document holding a workbook: the workbook's type is not a main part's.
constexpr char kDocumentWithWorkbook[] =
    R"(<Types><Default Extension="xlsx" ContentType="application/)"
    R"(vnd.openxmlformats-officedocument.spreadsheetml.sheet"/>)"
    R"(<Override PartName="/word/document.xml" ContentType="application/)"
    R"(vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>)";
constexpr char kWordTemplate[] =
    R"(<Types><Override PartName="/word/document.xml" ContentType="application/)"
    R"(vnd.openxmlformats-officedocument.wordprocessingml.template.main+xml"/></Types>)";

const PackageCase kPackages[] = {
    {"application/vnd.oasis.opendocument.spreadsheet", "", OtherDocument::kSpreadsheet},
    {"application/vnd.oasis.opendocument.spreadsheet-template", "", OtherDocument::kSpreadsheet},
    {"application/vnd.oasis.opendocument.presentation", "", OtherDocument::kPresentation},
    {"application/vnd.oasis.opendocument.graphics", "", OtherDocument::kDrawing},
    {"application/vnd.oasis.opendocument.formula", "", OtherDocument::kFormula},
    {"application/vnd.sun.xml.calc", "", OtherDocument::kSpreadsheet},
    {"application/vnd.oasis.opendocument.text", "", OtherDocument::kNone},
    {"", kWorkbook, OtherDocument::kSpreadsheet},
    {"", kMacroShow, OtherDocument::kPresentation},
    {"", kDocumentWithWorkbook, OtherDocument::kNone},
    {"", kWordTemplate, OtherDocument::kNone},
    {"", "", OtherDocument::kNone},
};

TEST(OtherDocumentKinds, AreToldByWhatTheirPackageSaysOfItself) {
  for (const auto& package : kPackages) {
    EXPECT_EQ(otherDocumentOfPackage(package.mediaType, package.contentTypes), package.kind)
        << package.mediaType << package.contentTypes;
  }
}

TEST(OtherDocumentKinds, AreToldByTheEnginesService) {
  const struct {
    const char* service;
    OtherDocument kind;
  } services[] = {
      {"com.sun.star.sheet.SpreadsheetDocument", OtherDocument::kSpreadsheet},
      {"com.sun.star.presentation.PresentationDocument", OtherDocument::kPresentation},
      {"com.sun.star.drawing.DrawingDocument", OtherDocument::kDrawing},
      {"com.sun.star.formula.FormulaProperties", OtherDocument::kFormula},
      {"com.sun.star.text.TextDocument", OtherDocument::kNone},
      {"com.sun.star.text.WebDocument", OtherDocument::kNone},
  };
  for (const auto& [service, kind] : services)
    EXPECT_EQ(otherDocumentOfService(rtl::OUString::createFromAscii(service)), kind) << service;
  EXPECT_EQ(toUtf8(notATextDocument(OtherDocument::kSpreadsheet)),
            "it is a spreadsheet, not a text document");
  EXPECT_EQ(toUtf8(notATextDocument(OtherDocument::kFormula)),
            "it is a formula, not a text document");
}

}  // namespace
}  // namespace qjbconv::engine
