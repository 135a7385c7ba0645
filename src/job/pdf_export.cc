#include "job/pdf_export.h"

#include "base/failure.h"
#include "platform/word_object_model.h"

namespace qjbconv::job {
namespace {

// WdExportRange and WdExportCreateBookmarks values.
constexpr std::int32_t kExportAllDocument = 0, kExportFromTo = 3;
constexpr std::int32_t kExportCreateNoBookmarks = 0, kExportCreateHeadingBookmarks = 1;

Variant given(const std::optional<bool>& value) {
  return value ? Variant::boolean(*value) : Variant::missing();
}

// True when `document` took the member; false when it does not know it.
bool setIfKnown(AutomationObject& document, const char16_t* member, const Variant& value) {
  try {
    document.put(member, value);
    return true;
  } catch (const Failure& failure) {
    if (failure.number() != failures::kMemberNotSupported) throw;
    return false;
  }
}

}  // namespace

std::vector<Variant> exportArguments(const std::u16string& output, const PdfOptions& options) {
  const Variant missing = Variant::missing();
  const bool range = options.firstPage.has_value();
  const Variant bookmarks =
      options.headingBookmarks
          ? Variant::integer32(*options.headingBookmarks ? kExportCreateHeadingBookmarks
                                                         : kExportCreateNoBookmarks)
          : missing;
  return {Variant::text(output), Variant::integer32(kExportFormatPdf),
          Variant::boolean(false),  // OpenAfterExport
          missing,                  // OptimizeFor
          Variant::integer32(range ? kExportFromTo : kExportAllDocument),
          range ? Variant::integer32(*options.firstPage) : missing,  // From
          range ? Variant::integer32(*options.lastPage) : missing,   // To
          missing,                                                   // Item
          missing,                                                   // IncludeDocProps
          missing,                                                   // KeepIRM
          bookmarks,                                                 // CreateBookmarks
          given(options.tagged),                                     // DocStructureTags
          missing,                                                   // BitmapMissingFonts
          // ISO 19005-1 is PDF/A-1: the one part Word writes; a later part is asked for
          // beside it, of a word processor that can write it.
          options.pdfAPart ? Variant::boolean(true) : missing};  // UseISO19005_1
}

std::u16string setControlsBeyondWords(AutomationObject& document, const PdfOptions& options) {
  if (options.pdfAPart && *options.pdfAPart != 1 &&
      !setIfKnown(document, kPdfAPartMember, Variant::integer32(*options.pdfAPart)))
    return u"Word writes PDF/A only as ISO 19005-1 (PDF/A-1b): QJBCONV_PDF_A=" +
           std::u16string(1, static_cast<char16_t>(u'0' + *options.pdfAPart)) +
           u"b cannot be written";
  if (options.imageResolution && !setIfKnown(document, kPdfImageResolutionMember,
                                             Variant::integer32(*options.imageResolution)))
    return u"Word has no control for QJBCONV_PDF_IMAGE_RESOLUTION in its export";
  if (options.imageQuality &&
      !setIfKnown(document, kPdfImageQualityMember, Variant::integer32(*options.imageQuality)))
    return u"Word has no control for QJBCONV_PDF_IMAGE_QUALITY in its export";
  if (options.losslessImages &&
      !setIfKnown(document, kPdfLosslessImagesMember, Variant::boolean(true)))
    return u"Word has no control for QJBCONV_PDF_IMAGE_QUALITY in its export";
  return {};
}

}  // namespace qjbconv::job
