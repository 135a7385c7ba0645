#pragma once

#include <cstdint>

namespace qjbconv {

// Values of Word's object model that both sides of the seam speak.
// "AutomationSecurity": msoAutomationSecurityForceDisable, no macro of an opened
// document runs.
inline constexpr std::int32_t kAutomationSecurityForceDisable = 3;
// "Version": the lowest level the conversion accepts (Word 2007). "SaveAs2" itself came
// with Word 2010 (14): an older Word fails the save, as a member it does not know.
inline constexpr double kFirstVersionWithSaveAs2 = 12;
// "Documents.Open"'s "PasswordDocument" and "WritePasswordDocument" when the job gives
// none: a password no real document has, so that a protected document fails with the
// word processor's password error instead of a dialog nobody sees.
inline constexpr char16_t kNoDocumentPassword[] = u"qjbconv-no-password";
// The reason a job gives for a document that needs a password to open, on every host.
inline constexpr char16_t kPasswordProtected[] = u"the document is password-protected";
// The failure number of a document that the password given (or the stand-in) does not
// open, with kPasswordProtected as its description: Word's own error number for it.
inline constexpr int kPasswordFailure = 5408;
// The save-format code of a PDF (wdFormatPDF), and "ExportAsFixedFormat"'s "ExportFormat"
// for one (wdExportFormatPDF): the same number, each in its own enumeration.
inline constexpr std::int32_t kSaveFormatPdf = 17;
inline constexpr std::int32_t kExportFormatPdf = 17;
// Members of a document of the engine's object model beyond Word's: what a PDF export
// (the next "ExportAsFixedFormat") is to do that Word's export has no argument for. Word
// knows none of them (438).
inline constexpr char16_t kPdfAPartMember[] = u"PdfAPart";                      // 2 or 3
inline constexpr char16_t kPdfImageResolutionMember[] = u"PdfImageResolution";  // dpi
inline constexpr char16_t kPdfImageQualityMember[] = u"PdfImageQuality";        // 1-100
inline constexpr char16_t kPdfLosslessImagesMember[] = u"PdfLosslessImages";    // boolean

}  // namespace qjbconv
