#include "engine/word/export_arguments.h"

#include "base/failure.h"
#include "platform/word_object_model.h"

namespace qjbconv::engine {
namespace {

// WdExportRange and WdExportCreateBookmarks values the engine can do.
constexpr std::int32_t kExportAllDocument = 0, kExportFromTo = 3;
constexpr std::int32_t kExportCreateNoBookmarks = 0, kExportCreateHeadingBookmarks = 1;

[[noreturn]] void cannot(const char16_t* what) {
  throw Failure(failures::kInvalidCall, std::u16string(what) + u" is not supported");
}

bool given(const std::vector<Variant>& arguments, std::size_t at) {
  return at < arguments.size() && arguments[at].kind() != Variant::Kind::kMissing &&
         arguments[at].kind() != Variant::Kind::kEmpty;
}

std::int32_t within(std::int32_t value, std::int32_t least, std::int32_t most) {
  if (value < least || value > most) throw Failure(failures::kInvalidCall);
  return value;
}

}  // namespace

bool setBeyondWords(PdfExport& pending, const std::u16string& member, const Variant& value) {
  if (member == kPdfAPartMember) {
    pending.pdfAPart = within(value.asInteger32(), 1, 3);
  } else if (member == kPdfImageResolutionMember) {
    pending.maxImageResolution =
        within(value.asInteger32(), kLeastImageResolution, kMostImageResolution);
  } else if (member == kPdfImageQualityMember) {
    pending.imageQuality = within(value.asInteger32(), 1, 100);
  } else if (member == kPdfLosslessImagesMember) {
    pending.losslessImages = value.asBoolean();
  } else {
    return false;
  }
  return true;
}

PdfExport pdfExportFrom(const std::vector<Variant>& arguments, const PdfExport& beyondWords) {
  if (!given(arguments, 0) || !given(arguments, 1)) throw Failure(failures::kInvalidCall);
  (void)arguments[0].toText();
  if (arguments[1].asInteger32() != kExportFormatPdf) cannot(u"an export other than PDF");
  PdfExport pdf;
  pdf.maxImageResolution = beyondWords.maxImageResolution;
  pdf.imageQuality = beyondWords.imageQuality;
  pdf.losslessImages = beyondWords.losslessImages;
  // OpenAfterExport, IncludeDocProps, KeepIRM, BitmapMissingFonts: nothing is opened after,
  // and the engine does as it does; they only need to be of their kind.
  for (const std::size_t at : {2u, 8u, 9u, 12u}) {
    if (given(arguments, at)) (void)arguments[at].asBoolean();
  }
  // OptimizeFor and Item: the engine writes the content for print either way.
  for (const std::size_t at : {3u, 7u}) {
    if (given(arguments, at)) (void)arguments[at].asInteger32();
  }
  if (given(arguments, 4)) {
    const std::int32_t range = arguments[4].asInteger32();
    if (range == kExportFromTo) {
      pdf.firstPage = within(given(arguments, 5) ? arguments[5].asInteger32() : 1, 1, kLastPdfPage);
      pdf.lastPage = within(given(arguments, 6) ? arguments[6].asInteger32() : 1, *pdf.firstPage,
                            kLastPdfPage);
    } else if (range != kExportAllDocument) {
      cannot(u"an export of a selection or of the current page");
    }
  }
  if (given(arguments, 10)) {
    const std::int32_t bookmarks = arguments[10].asInteger32();
    if (bookmarks != kExportCreateNoBookmarks && bookmarks != kExportCreateHeadingBookmarks)
      cannot(u"an export of Word's own bookmarks");
    pdf.headingBookmarks = bookmarks == kExportCreateHeadingBookmarks;
  }
  if (given(arguments, 11)) pdf.tagged = arguments[11].asBoolean();
  // PDF/A-1b, or the later part asked for beside it.
  if (given(arguments, 13) && arguments[13].asBoolean())
    pdf.pdfAPart = beyondWords.pdfAPart.value_or(1);
  return pdf;
}

}  // namespace qjbconv::engine
