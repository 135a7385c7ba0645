#include "job/conversion.h"

#include <memory>
#include <vector>

#include "base/failure.h"
#include "files/probe.h"
#include "job/pdf_export.h"
#include "job/why_not_converted.h"
#include "platform/word_object_model.h"
#include "text/numeric.h"

namespace qjbconv::job {
namespace {

struct Session {
  std::shared_ptr<AutomationObject> application;
  std::shared_ptr<AutomationObject> document;

  // Closes the document without saving, then quits the application; each reference is
  // emptied only once its object has gone, so a retry knows what is left.
  void cleanUp() {
    if (document) {
      document->call(u"Close", {Variant::boolean(false)});
      document.reset();
    }
    if (application) {
      application->call(u"Quit", {});
      application.reset();
    }
  }
};

// "Documents.Open"'s arguments, positionally as late binding passes them, chosen so that
// the word processor asks nothing of anybody: no confirmation of a conversion, read-only,
// not among the recent files, the job's password or one no real document has (for writing
// it, always that one), invisible, no repair and no encoding dialog. What is not given is
// missing.
std::vector<Variant> openArguments(const std::u16string& input,
                                   const std::optional<std::u16string>& password) {
  const Variant no = Variant::boolean(false);
  const Variant missing = Variant::missing();
  const Variant noPassword = Variant::text(kNoDocumentPassword);
  return {Variant::text(input).byRef(),
          no,                                                // ConfirmConversions
          Variant::boolean(true),                            // ReadOnly
          no,                                                // AddToRecentFiles
          password ? Variant::text(*password) : noPassword,  // PasswordDocument
          missing,                                           // PasswordTemplate
          no,                                                // Revert
          noPassword,                                        // WritePasswordDocument
          missing,                                           // WritePasswordTemplate
          missing,                                           // Format
          missing,                                           // Encoding
          no,                                                // Visible
          no,                                                // OpenAndRepair
          missing,                                           // DocumentDirection
          Variant::boolean(true)};                           // NoEncodingDialog
}

// Saves `document` as `output` in the format `formatCode`: a PDF with settings is exported
// with them, anything else saved as it always is. A setting the word processor has no
// control for comes back as its line (nothing is written); empty when saved.
std::u16string save(AutomationObject& document, const std::u16string& output,
                    std::int32_t formatCode, const PdfOptions& pdf) {
  if (formatCode == kSaveFormatPdf && pdf.any()) {
    std::u16string lacking = setControlsBeyondWords(document, pdf);
    if (lacking.empty()) document.call(u"ExportAsFixedFormat", exportArguments(output, pdf));
    return lacking;
  }
  document.call(u"SaveAs2",
                {Variant::text(output).byRef(), Variant::integer32(formatCode).byRef()});
  return {};
}

}  // namespace

ConversionResult convertDocument(FileSystem& files, bool& uncHostUnreachable,
                                 Automation& automation, std::u16string input,
                                 const std::u16string& output, std::int32_t formatCode,
                                 const ConversionSettings& settings) {
  Session session;
  Stage stage = Stage::kProbe;
  ConversionResult result;
  try {
    if (!files::probeFile(files, uncHostUnreachable, input, false)) {
      result.why = whyNotConverted(stage, input, output, nullptr);
      return result;
    }
    stage = Stage::kStart;
    session.application = automation.createObject(u"Word.Application");
    auto& application = *session.application;
    application.put(u"Visible", Variant::boolean(false));
    application.put(u"DisplayAlerts", Variant::integer16(0));
    if (text::numericValue(application.get(u"Version").toText()) >= kFirstVersionWithSaveAs2) {
      // Otherwise the automated application runs an opened document's own macros.
      application.put(u"AutomationSecurity", Variant::integer32(kAutomationSecurityForceDisable));
      stage = Stage::kOpen;
      {
        const auto documents = application.get(u"Documents").asObject();
        session.document =
            documents->call(u"Open", openArguments(input, settings.password)).asObject();
      }
      stage = Stage::kSave;
      const std::u16string lacking = save(*session.document, output, formatCode, settings.pdf);
      if (lacking.empty()) {
        stage = Stage::kFinish;
        session.document->call(u"Close", {Variant::boolean(false)});
        session.document.reset();
        application.call(u"Quit", {});
        session.application.reset();
        result.converted = true;
        return result;
      }
      result.why = u"cannot convert " + shownInALine(input) + u": " + lacking;
    } else {
      result.why = whyNotConverted(Stage::kVersion, input, output, nullptr);
    }
  } catch (const Failure& failure) {
    result.why = stage == Stage::kOpen && settings.password && failure.number() == kPasswordFailure
                     ? u"cannot convert " + shownInALine(input) +
                           u": the password does not open the document"
                     : whyNotConverted(stage, input, output, &failure);
    // Entered after a failure: a failure while cleaning up leaves the operation.
    session.cleanUp();
    return result;
  }
  // Entered from a refusal (the version, an export setting the word processor cannot do):
  // a failure while cleaning up is still handled here, by one more pass, and only a
  // failure in that pass leaves the operation.
  try {
    session.cleanUp();
  } catch (const Failure&) {
    session.cleanUp();
  }
  return result;
}

}  // namespace qjbconv::job
