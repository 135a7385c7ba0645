// The Word object model ("Word.Application", "Documents", the document) served by an
// engine session: the members the conversion uses, each mapped onto the engine's API.
#include <com/sun/star/frame/XModel.hpp>

#include <chrono>
#include <cstdlib>
#include <functional>

#include "base/failure.h"
#include "base/run_account.h"
#include "engine/process/landlock.h"
#include "engine/process/limits.h"
#include "engine/process/staged_file.h"
#include "engine/uno/document_io.h"
#include "engine/uno/engine_session.h"
#include "engine/uno/installation.h"
#include "engine/uno/save_formats.h"
#include "engine/uno/uno_support.h"
#include "engine/word/export_arguments.h"
#include "engine/word/warm_policy.h"
#include "engine/word/word_application.h"
#include "platform/word_object_model.h"

namespace qjbconv::engine {
namespace {

namespace fs = std::filesystem;
using css::uno::Reference;
using css::uno::UNO_QUERY_THROW;

// The object-model level this object serves: new enough for "SaveAs2".
constexpr char16_t kServedVersion[] = u"16.0";

// A document opened for a conversion: in an engine of the run's own, or by the keeper of
// a spare the run claimed.
class OpenedDocument {
 public:
  virtual ~OpenedDocument() = default;
  // `code` is Word's format code that `filter` saves in.
  virtual void save(const fs::path& output, const ExportFilter& filter, std::int32_t code) = 0;
};

class EngineDocument : public OpenedDocument {
 public:
  EngineDocument(std::shared_ptr<EngineSession> engine, Reference<css::lang::XComponent> model)
      : engine_(std::move(engine)), model_(std::move(model)) {
    engine_->documentOpened();
  }
  // The engine closes it when that is next of use.
  ~EngineDocument() override {
    try {
      engine_->closeLater(model_);
    } catch (...) {
    }
  }

  void save(const fs::path& output, const ExportFilter& filter, std::int32_t) override {
    const auto timing = runAccount().time(RunStep::kSave);
    StagedOutput staged(output);
    saveDocument(*engine_, model_, staged.fd(), output, filter);
    staged.publish();
  }

 private:
  std::shared_ptr<EngineSession> engine_;
  Reference<css::lang::XComponent> model_;
};

class ServedDocument : public OpenedDocument {
 public:
  explicit ServedDocument(std::shared_ptr<ServedConversion> conversion)
      : conversion_(std::move(conversion)) {}
  // Its engine is not needed any more: it ends.
  ~ServedDocument() override { conversion_->letGo(); }

  void save(const fs::path& output, const ExportFilter& filter, std::int32_t code) override {
    conversion_->save(output, code, filter.pdf);
  }

 private:
  std::shared_ptr<ServedConversion> conversion_;
};

class DocumentObject : public AutomationObject {
 public:
  // `reopenCold`, for a document a warm engine opened: opens it again in an engine of the
  // run's own, for a save the warm engine did not live through.
  // `warm`, when given, is told the format each save is in.
  DocumentObject(std::unique_ptr<OpenedDocument> document, std::shared_ptr<WarmPolicy> warm,
                 std::function<std::unique_ptr<OpenedDocument>()> reopenCold = {})
      : document_(std::move(document)),
        warm_(std::move(warm)),
        reopenCold_(std::move(reopenCold)) {}

  Variant get(const std::u16string&) override { throw Failure(failures::kMemberNotSupported); }
  // Only what the next PDF export is to do beyond Word's arguments.
  void put(const std::u16string& member, const Variant& value) override {
    if (!setBeyondWords(beyondWords_, member, value)) throw Failure(failures::kMemberNotSupported);
  }

  Variant call(const std::u16string& member, const std::vector<Variant>& arguments) override {
    if (member == u"SaveAs2") {
      saveAs(arguments);
    } else if (member == u"ExportAsFixedFormat") {
      exportAsPdf(arguments);
    } else if (member == u"Close") {
      // The document cannot be used any more (a second "Close" does nothing).
      document_.reset();
    } else {
      throw Failure(failures::kMemberNotSupported);
    }
    return {};
  }

 private:
  void saveAs(const std::vector<Variant>& arguments) {
    if (arguments.empty()) throw Failure(failures::kInvalidCall);
    if (!document_) throw Failure(failures::kAutomationError);
    const fs::path output = absolutePath(arguments[0].toText());
    const std::int32_t code = arguments.size() > 1 ? arguments[1].asInteger32() : 0;
    const auto filter = exportFilterFor(code);
    if (!filter) {
      const std::string digits = std::to_string(code);
      throw Failure(failures::kInvalidCall, u"format code " +
                                                std::u16string(digits.begin(), digits.end()) +
                                                u" is not supported; the codes are listed in "
                                                u"docs/save-formats.md and in man qjbconv");
    }
    save(output, *filter, code);
  }

  void exportAsPdf(const std::vector<Variant>& arguments) {
    if (!document_) throw Failure(failures::kAutomationError);
    const PdfExport pdf = pdfExportFrom(arguments, beyondWords_);
    const fs::path output = absolutePath(arguments[0].toText());
    auto filter = exportFilterFor(kSaveFormatPdf);
    filter->pdf = pdf;
    save(output, *filter, kSaveFormatPdf);
  }

  void save(const fs::path& output, const ExportFilter& filter, std::int32_t code) {
    if (warm_) warm_->saving(code);
    try {
      document_->save(output, filter, code);
    } catch (const Failure& failure) {
      // A warm engine that went away under the document is not the document's doing: it
      // is saved as it would have been without, once.
      if (failure.ending() != Failure::Ending::kEngineEnded || !reopenCold_) throw;
      const auto reopen = std::exchange(reopenCold_, nullptr);
      document_.reset();
      document_ = reopen();
      document_->save(output, filter, code);
    }
  }

  std::unique_ptr<OpenedDocument> document_;
  std::shared_ptr<WarmPolicy> warm_;
  std::function<std::unique_ptr<OpenedDocument>()> reopenCold_;
  PdfExport beyondWords_;
};

// The engine of one "Word.Application", started when the first document is opened:
// only then is it known which folder the engine may read.
struct EngineSlot {
  std::shared_ptr<EngineSession> session;
  std::shared_ptr<WarmPolicy> warm;          // may offer an engine started ahead of time
  bool warmAsked = false;                    // a warm engine serves one document, the first
  std::shared_ptr<ServedConversion> served;  // let go when the application quits
  bool quit = false;
  std::chrono::steady_clock::time_point deadline;  // of the run's time, from the first document
};

// What an engine may read for `input`: the folder that holds it with its subfolders (so
// that pictures beside a document still load), or the document alone where its folder is
// one that holds much else: the root, the user's home, a temp folder.
FileAccess accessFor(const fs::path& input) {
  const fs::path folder = input.parent_path();
  std::vector<fs::path> broad{"/", "/tmp", "/var/tmp", "/dev/shm", "/home", "/root"};
  if (const char* home = std::getenv("HOME"); home && *home == '/') broad.emplace_back(home);
  if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp == '/') broad.emplace_back(tmp);
  std::error_code ignored;
  for (const auto& candidate : broad) {
    if (fs::equivalent(folder, candidate, ignored)) return {{input}, {}};
  }
  return {{folder}, {}};
}

// What "Documents.Open" is asked besides the file name, by position as late binding passes
// it. The engine asks nothing of anybody and always opens read-only, never visible, and
// adds nothing to a list of recent files, so those arguments only need to be of their
// kind; a document password is used.
std::u16string documentPassword(const std::vector<Variant>& arguments) {
  std::u16string password;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const Variant& argument = arguments[i];
    if (argument.kind() == Variant::Kind::kMissing || argument.kind() == Variant::Kind::kEmpty)
      continue;
    switch (i) {
      case 4:  // PasswordDocument
        password = argument.toText();
        break;
      case 5:  // PasswordTemplate
      case 7:  // WritePasswordDocument
      case 8:  // WritePasswordTemplate
        (void)argument.toText();
        break;
      case 9:   // Format
      case 10:  // Encoding
      case 13:  // DocumentDirection
        (void)argument.asInteger32();
        break;
      default:  // ConfirmConversions, ReadOnly, AddToRecentFiles, Revert, Visible, ...
        (void)argument.asBoolean();
        break;
    }
  }
  return password;
}

class DocumentsObject : public AutomationObject {
 public:
  explicit DocumentsObject(std::shared_ptr<EngineSlot> slot) : slot_(std::move(slot)) {}

  Variant get(const std::u16string&) override { throw Failure(failures::kMemberNotSupported); }
  void put(const std::u16string&, const Variant&) override {
    throw Failure(failures::kMemberNotSupported);
  }

  Variant call(const std::u16string& member, const std::vector<Variant>& arguments) override {
    if (member != u"Open") throw Failure(failures::kMemberNotSupported);
    if (arguments.empty()) throw Failure(failures::kInvalidCall);
    if (slot_->quit) throw Failure(failures::kAutomationError);
    const fs::path input = absolutePath(arguments[0].toText());
    const std::u16string password = documentPassword(arguments);
    checkReadable(input);
    // The run's time counts from the first document, whatever serves it. A document opened
    // with a real password is opened by the run's own engine: the password stays in this
    // process and that engine, never in a keeper's.
    if (!slot_->session && !slot_->warmAsked) {
      slot_->warmAsked = true;
      slot_->deadline = std::chrono::steady_clock::now() + limitsFromEnvironment().time;
      const bool givenPassword = !password.empty() && password != kNoDocumentPassword;
      if (!givenPassword) {
        if (auto warm = openWarm(input, password)) return *warm;
      }
    }
    return Variant::object(
        std::make_shared<DocumentObject>(openCold(slot_, input, password), slot_->warm));
  }

 private:
  // The document converted by a spare's engine, when one is ready for it. A warm engine
  // that went away under the document (a spare whose keeper was ended meanwhile, say) is
  // not the document's doing: it is converted as it would have been without.
  std::optional<Variant> openWarm(const fs::path& input, const std::u16string& password) {
    std::shared_ptr<ServedConversion> conversion =
        slot_->warm ? slot_->warm->conversionOf(input, slot_->deadline) : nullptr;
    if (!conversion) return std::nullopt;
    slot_->served = conversion;
    try {
      conversion->open(password);
    } catch (const Failure& failure) {
      conversion->letGo();
      if (failure.ending() != Failure::Ending::kEngineEnded) throw;
      return std::nullopt;
    }
    return Variant::object(std::make_shared<DocumentObject>(
        std::make_unique<ServedDocument>(conversion), slot_->warm,
        [slot = slot_, input, password] { return openCold(slot, input, password); }));
  }

  // `input` opened in the run's own engine, started for it when there is none yet.
  static std::unique_ptr<OpenedDocument> openCold(const std::shared_ptr<EngineSlot>& slot,
                                                  const fs::path& input,
                                                  const std::u16string& password) {
    if (!slot->session) {
      const auto timing = runAccount().time(RunStep::kStart);
      slot->session = std::make_shared<EngineSession>(accessFor(input), slot->deadline);
    }
    const auto timing = runAccount().time(RunStep::kOpen);
    return std::make_unique<EngineDocument>(slot->session,
                                            openDocument(*slot->session, input, password, input));
  }

  std::shared_ptr<EngineSlot> slot_;
};

class ApplicationObject : public AutomationObject {
 public:
  // No engine: failure 429 at once.
  explicit ApplicationObject(std::shared_ptr<WarmPolicy> warm) {
    slot_->warm = std::move(warm);
    runAccount().engine("LibreOffice " + findInstallation().version);
  }
  ~ApplicationObject() override {
    if (slot_->served) slot_->served->letGo();
    if (slot_->session) slot_->session->shutDown();
  }

  Variant get(const std::u16string& member) override {
    if (member == u"Version") return Variant::text(kServedVersion);
    if (member == u"Documents") {
      if (slot_->quit) throw Failure(failures::kAutomationError);
      return Variant::object(std::make_shared<DocumentsObject>(slot_));
    }
    if (member == u"Visible") return Variant::boolean(false);
    if (member == u"DisplayAlerts") return Variant::integer32(0);
    if (member == u"AutomationSecurity") return Variant::integer32(kAutomationSecurityForceDisable);
    throw Failure(failures::kMemberNotSupported);
  }

  // The engine is headless and shows no dialogs, and it never runs a document's macros:
  // these settings are accepted and change nothing.
  void put(const std::u16string& member, const Variant&) override {
    if (member == u"Visible" || member == u"DisplayAlerts" || member == u"AutomationSecurity")
      return;
    throw Failure(failures::kMemberNotSupported);
  }

  Variant call(const std::u16string& member, const std::vector<Variant>&) override {
    if (member != u"Quit") throw Failure(failures::kMemberNotSupported);
    slot_->quit = true;
    if (slot_->served) slot_->served->letGo();
    if (slot_->session) {
      slot_->session->quit();
      slot_->session.reset();
    }
    if (slot_->warm) slot_->warm->quit();
    return {};
  }

 private:
  std::shared_ptr<EngineSlot> slot_ = std::make_shared<EngineSlot>();
};

}  // namespace

std::shared_ptr<AutomationObject> startWordApplication(std::shared_ptr<WarmPolicy> warm) {
  return std::make_shared<ApplicationObject>(std::move(warm));
}

}  // namespace qjbconv::engine
