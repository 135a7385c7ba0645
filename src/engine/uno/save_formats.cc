#include "engine/uno/save_formats.h"

namespace qjbconv::engine {

std::optional<ExportFilter> exportFilterFor(std::int32_t wordFormatCode) {
  // Word's plain-text formats carry the code page and line ends in the filter options.
  static const std::u16string kText = u"Text (encoded)";
  switch (wordFormatCode) {
    case 0:
      return ExportFilter{u"MS Word 97", {}, {}};  // wdFormatDocument97
    case 1:
      return ExportFilter{u"MS Word 97 Vorlage", {}, {}};  // wdFormatTemplate97
    case 2:                                                // wdFormatText
    case 3:
      return ExportFilter{kText, u"MS_1252,CRLF,,", {}};  // wdFormatTextLineBreaks
    case 4:                                               // wdFormatDOSText
    case 5:
      return ExportFilter{kText, u"IBM_850,CRLF,,", {}};  // wdFormatDOSTextLineBreaks
    case 6:
      return ExportFilter{u"Rich Text Format", {}, {}};  // wdFormatRTF
    case 7:
      return ExportFilter{kText, u"UNICODE,CRLF,,", {}};  // wdFormatUnicodeText
    case 8:                                               // wdFormatHTML
    case 10:
      // Pictures go into the page itself: it is the one file a run writes.
      return ExportFilter{u"HTML (StarWriter)", u"EmbedImages", {}};  // wdFormatFilteredHTML
    case 11:
      return ExportFilter{u"MS Word 2003 XML", {}, {}};  // wdFormatXML
    case 12:                                             // wdFormatXMLDocument
    case 16:
      return ExportFilter{u"MS Word 2007 XML", {}, {}};  // wdFormatDocumentDefault
    case 13:
      return ExportFilter{u"MS Word 2007 XML VBA", {}, {}};  // wdFormatXMLDocumentMacroEnabled
    case 14:
      return ExportFilter{u"MS Word 2007 XML Template", {}, {}};  // wdFormatXMLTemplate
    case 17:
      return ExportFilter{u"writer_pdf_Export", {}, {}};  // wdFormatPDF
    case 23:
      return ExportFilter{u"writer8", {}, {}};  // wdFormatOpenDocumentText
    default:
      return std::nullopt;  // 9 web archive, 15 macro template, 18 XPS, 19-22 flat XML, 24 strict
  }
}

}  // namespace qjbconv::engine
