#include "engine/uno/other_documents.h"

#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/io/XInputStream.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/XMultiComponentFactory.hpp>
#include <com/sun/star/ucb/XSimpleFileAccess.hpp>

#include <algorithm>
#include <array>
#include <vector>

#include "base/ascii.h"

namespace qjbconv::engine {
namespace {

using css::uno::Reference;
using css::uno::UNO_QUERY;

constexpr std::array kServices{
    std::pair{"com.sun.star.sheet.SpreadsheetDocument", OtherDocument::kSpreadsheet},
    std::pair{"com.sun.star.presentation.PresentationDocument", OtherDocument::kPresentation},
    std::pair{"com.sun.star.drawing.DrawingDocument", OtherDocument::kDrawing},
    std::pair{"com.sun.star.formula.FormulaProperties", OtherDocument::kFormula},
};

// Media types as OpenDocument and the formats before it name them, each a prefix (its
// templates' types continue it).
constexpr std::array kMediaTypes{
    std::pair{"application/vnd.oasis.opendocument.spreadsheet", OtherDocument::kSpreadsheet},
    std::pair{"application/vnd.oasis.opendocument.presentation", OtherDocument::kPresentation},
    std::pair{"application/vnd.oasis.opendocument.graphics", OtherDocument::kDrawing},
    std::pair{"application/vnd.oasis.opendocument.formula", OtherDocument::kFormula},
    std::pair{"application/vnd.sun.xml.calc", OtherDocument::kSpreadsheet},
    std::pair{"application/vnd.sun.xml.impress", OtherDocument::kPresentation},
    std::pair{"application/vnd.sun.xml.draw", OtherDocument::kDrawing},
    std::pair{"application/vnd.sun.xml.math", OtherDocument::kFormula},
};

// The content types of the main parts of workbooks and presentations (documents,
// templates, shows, with macros or without), lower-cased: only a main part's type ends in
// "main+xml" (an embedded workbook is a part of a type without it).
constexpr std::array kMainPartTypes{
    std::pair{"spreadsheetml.sheet.main+xml", OtherDocument::kSpreadsheet},
    std::pair{"spreadsheetml.template.main+xml", OtherDocument::kSpreadsheet},
    std::pair{"ms-excel.sheet.macroenabled.main+xml", OtherDocument::kSpreadsheet},
    std::pair{"ms-excel.template.macroenabled.main+xml", OtherDocument::kSpreadsheet},
    std::pair{"ms-excel.sheet.binary.macroenabled.main", OtherDocument::kSpreadsheet},
    std::pair{"presentationml.presentation.main+xml", OtherDocument::kPresentation},
    std::pair{"presentationml.slideshow.main+xml", OtherDocument::kPresentation},
    std::pair{"presentationml.template.main+xml", OtherDocument::kPresentation},
    std::pair{"ms-powerpoint.presentation.macroenabled.main+xml", OtherDocument::kPresentation},
    std::pair{"ms-powerpoint.slideshow.macroenabled.main+xml", OtherDocument::kPresentation},
    std::pair{"ms-powerpoint.template.macroenabled.main+xml", OtherDocument::kPresentation},
};

// What is read of an entry: a media type is short, and the main part is named among the
// first of a package's content types.
constexpr sal_Int32 kMediaTypeBytes = 128, kContentTypesBytes = 64 * 1024;

// The first `most` bytes of the package's entry `name`; empty when there is none.
std::string startOf(const Reference<css::container::XNameAccess>& package, const char* name,
                    sal_Int32 most) {
  const auto entry = rtl::OUString::createFromAscii(name);
  if (!package->hasByName(entry)) return {};
  Reference<css::io::XInputStream> stream(package->getByName(entry), UNO_QUERY);
  if (!stream.is()) return {};
  std::string bytes;
  css::uno::Sequence<sal_Int8> chunk;
  while (static_cast<sal_Int32>(bytes.size()) < most) {
    const sal_Int32 got = stream->readBytes(chunk, most - static_cast<sal_Int32>(bytes.size()));
    if (got <= 0) break;
    bytes.append(reinterpret_cast<const char*>(chunk.getConstArray()),
                 static_cast<std::size_t>(std::min(got, chunk.getLength())));
  }
  stream->closeInput();
  return bytes;
}

}  // namespace

OtherDocument otherDocumentOfService(const rtl::OUString& service) {
  for (const auto& [name, kind] : kServices) {
    if (service.equalsAscii(name)) return kind;
  }
  return OtherDocument::kNone;
}

OtherDocument otherDocumentOfPackage(std::string_view mediaType, std::string_view contentTypes) {
  for (const auto& [type, kind] : kMediaTypes) {
    if (mediaType.starts_with(type)) return kind;
  }
  // Content types are told apart without regard to case.
  const std::string types = asciiLower(contentTypes);
  for (const auto& [type, kind] : kMainPartTypes) {
    if (types.find(type) != std::string::npos) return kind;
  }
  return OtherDocument::kNone;
}

namespace {

// The kind that a compound file's streams tell: a workbook's (of Excel 97 and later, or of
// Excel 5), a presentation's, a drawing's.
constexpr std::array kStreams{
    std::pair{"Workbook", OtherDocument::kSpreadsheet},
    std::pair{"Book", OtherDocument::kSpreadsheet},
    std::pair{"PowerPoint Document", OtherDocument::kPresentation},
    std::pair{"VisioDocument", OtherDocument::kDrawing},
};

// One of the engine's services, made with `with`, as what holds names.
Reference<css::container::XNameAccess> engineService(EngineSession& engine, const char* service,
                                                     const std::vector<css::uno::Any>& with) {
  auto& context = engine.context();
  return {context->getServiceManager()->createInstanceWithArgumentsAndContext(
              rtl::OUString::createFromAscii(service),
              css::uno::Sequence<css::uno::Any>(with.data(), static_cast<sal_Int32>(with.size())),
              context),
          UNO_QUERY};
}

OtherDocument otherPackage(EngineSession& engine, const rtl::OUString& url) {
  const auto package =
      engineService(engine, "com.sun.star.packages.zip.ZipFileAccess", {css::uno::Any(url)});
  if (!package.is()) return OtherDocument::kNone;
  const auto mediaType = startOf(package, "mimetype", kMediaTypeBytes);
  return otherDocumentOfPackage(mediaType,
                                startOf(package, "[Content_Types].xml", kContentTypesBytes));
}

OtherDocument otherCompoundFile(EngineSession& engine, const rtl::OUString& url) {
  const Reference<css::ucb::XSimpleFileAccess> files(
      engine.create("com.sun.star.ucb.SimpleFileAccess"), UNO_QUERY);
  if (!files.is()) return OtherDocument::kNone;
  // Read from the document, not from a copy of it that the storage would make first.
  const auto storage =
      engineService(engine, "com.sun.star.embed.OLESimpleStorage",
                    {css::uno::Any(files->openFileRead(url)), css::uno::Any(/*NoTempCopy=*/true)});
  if (!storage.is()) return OtherDocument::kNone;
  for (const auto& [name, kind] : kStreams) {
    if (storage->hasByName(rtl::OUString::createFromAscii(name))) return kind;
  }
  return OtherDocument::kNone;
}

// What `read` tells of the document; kNone where it is not of the form `read` reads.
template <typename Read>
OtherDocument toldBy(Read read) {
  try {
    return read();
  } catch (const css::lang::DisposedException&) {
    throw;  // the engine ended: that is told
  } catch (const css::uno::Exception&) {
    // Not of that form (which the engine's services may tell as a runtime error).
    return OtherDocument::kNone;
  }
}

}  // namespace

OtherDocument otherDocumentAt(EngineSession& engine, const rtl::OUString& url) {
  const auto kind = toldBy([&] { return otherPackage(engine, url); });
  if (kind != OtherDocument::kNone) return kind;
  return toldBy([&] { return otherCompoundFile(engine, url); });
}

std::u16string notATextDocument(OtherDocument kind) {
  const char16_t* what = u"a document";
  switch (kind) {
    case OtherDocument::kSpreadsheet:
      what = u"a spreadsheet";
      break;
    case OtherDocument::kPresentation:
      what = u"a presentation";
      break;
    case OtherDocument::kDrawing:
      what = u"a drawing";
      break;
    case OtherDocument::kFormula:
      what = u"a formula";
      break;
    case OtherDocument::kNone:
      break;
  }
  return u"it is " + std::u16string(what) + u", not a text document";
}

}  // namespace qjbconv::engine
