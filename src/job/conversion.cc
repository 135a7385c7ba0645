#include "job/conversion.h"

#include <memory>
#include <vector>

#include "base/failure.h"
#include "files/probe.h"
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
// not among the recent files, a password no real document has (for the document and for
// writing it), invisible, no repair and no encoding dialog. What is not given is missing.
std::vector<Variant> openArguments(const std::u16string& input) {
  const Variant no = Variant::boolean(false);
  const Variant missing = Variant::missing();
  const Variant noPassword = Variant::text(kNoDocumentPassword);
  return {Variant::text(input).byRef(),
          no,                       // ConfirmConversions
          Variant::boolean(true),   // ReadOnly
          no,                       // AddToRecentFiles
          noPassword,               // PasswordDocument
          missing,                  // PasswordTemplate
          no,                       // Revert
          noPassword,               // WritePasswordDocument
          missing,                  // WritePasswordTemplate
          missing,                  // Format
          missing,                  // Encoding
          no,                       // Visible
          no,                       // OpenAndRepair
          missing,                  // DocumentDirection
          Variant::boolean(true)};  // NoEncodingDialog
}

}  // namespace

ConversionResult convertDocument(FileSystem& files, bool& uncHostUnreachable,
                                 Automation& automation, std::u16string input,
                                 const std::u16string& output, std::int32_t formatCode) {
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
        session.document = documents->call(u"Open", openArguments(input)).asObject();
      }
      stage = Stage::kSave;
      session.document->call(
          u"SaveAs2", {Variant::text(output).byRef(), Variant::integer32(formatCode).byRef()});
      stage = Stage::kFinish;
      session.document->call(u"Close", {Variant::boolean(false)});
      session.document.reset();
      application.call(u"Quit", {});
      session.application.reset();
      result.converted = true;
      return result;
    }
    result.why = whyNotConverted(Stage::kVersion, input, output, nullptr);
  } catch (const Failure& failure) {
    result.why = whyNotConverted(stage, input, output, &failure);
    // Entered after a failure: a failure while cleaning up leaves the operation.
    session.cleanUp();
    return result;
  }
  // Entered from the version test: a failure while cleaning up is still handled here,
  // by one more pass, and only a failure in that pass leaves the operation.
  try {
    session.cleanUp();
  } catch (const Failure&) {
    session.cleanUp();
  }
  return result;
}

}  // namespace qjbconv::job
