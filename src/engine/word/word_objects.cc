// The Word object model ("Word.Application", "Documents", the document) served by an
// engine session: the members the conversion uses, each mapped onto the engine's API.
#include <com/sun/star/frame/XModel.hpp>

#include <chrono>
#include <cstdlib>
#include <functional>

#include "base/failure.h"
#include "engine/process/landlock.h"
#include "engine/process/limits.h"
#include "engine/uno/document_io.h"
#include "engine/uno/engine_session.h"
#include "engine/uno/installation.h"
#include "engine/uno/save_formats.h"
#include "engine/uno/uno_bootstrap.h"
#include "engine/uno/uno_support.h"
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

// A document opened again by an engine of the run's own: the engine, and the document.
struct Reopened {
  std::shared_ptr<EngineSession> engine;
  Reference<css::lang::XComponent> model;
};

class DocumentObject : public AutomationObject {
 public:
  // `reopenCold`, for a document a warm engine opened: opens it again in an engine of the
  // run's own, for a save the warm engine did not live through.
  // `warm`, when given, is told the format each save is in.
  DocumentObject(std::shared_ptr<EngineSession> engine, Reference<css::lang::XComponent> model,
                 std::shared_ptr<WarmPolicy> warm, std::function<Reopened()> reopenCold = {})
      : engine_(std::move(engine)),
        model_(std::move(model)),
        warm_(std::move(warm)),
        reopenCold_(std::move(reopenCold)) {
    engine_->documentOpened();
  }
  ~DocumentObject() override { closeQuietly(); }

  Variant get(const std::u16string&) override { throw Failure(failures::kMemberNotSupported); }
  void put(const std::u16string&, const Variant&) override {
    throw Failure(failures::kMemberNotSupported);
  }

  Variant call(const std::u16string& member, const std::vector<Variant>& arguments) override {
    if (member == u"SaveAs2") {
      saveAs(arguments);
    } else if (member == u"Close") {
      close();
    } else {
      throw Failure(failures::kMemberNotSupported);
    }
    return {};
  }

 private:
  void saveAs(const std::vector<Variant>& arguments) {
    if (arguments.empty()) throw Failure(failures::kInvalidCall);
    if (!model_.is()) throw Failure(failures::kAutomationError);
    const fs::path output = absolutePath(arguments[0].toText());
    const std::int32_t code = arguments.size() > 1 ? arguments[1].asInteger32() : 0;
    const auto filter = exportFilterFor(code);
    if (!filter) {
      const std::string digits = std::to_string(code);
      throw Failure(
          failures::kInvalidCall,
          u"format code " + std::u16string(digits.begin(), digits.end()) + u" is not supported");
    }
    if (warm_) warm_->saving(code);
    try {
      store(output, *filter);
    } catch (const Failure& failure) {
      // A warm engine that went away under the document is not the document's doing: it
      // is saved as it would have been without, once.
      if (failure.ending() != Failure::Ending::kEngineEnded || !reopenCold_) throw;
      auto reopen = std::move(reopenCold_);
      reopenCold_ = nullptr;
      model_.clear();
      auto [engine, model] = reopen();
      engine_ = std::move(engine);
      model_ = std::move(model);
      engine_->documentOpened();
      store(output, *filter);
    }
  }

  void store(const fs::path& output, const ExportFilter& filter) {
    try {
      if (filter.name == u"writer_pdf_Export") attachView();
      storeDocument(model_, output, filter);
    } catch (const css::uno::RuntimeException& error) {
      throw engine_->failure(automationErrorText(error), true);
    } catch (const css::uno::Exception& error) {
      throw engine_->failure(automationErrorText(error));
    }
  }

  // HTML loads without a window; PDF export needs a view, so such a document gets a
  // hidden frame for it.
  void attachView() {
    Reference<css::frame::XModel> model(model_, UNO_QUERY_THROW);
    if (model->getCurrentController().is()) return;
    engine_->desktop()->loadComponentFromURL("private:object", "_blank", 0,
                                             properties({property("Model", css::uno::Any(model)),
                                                         property("Hidden", css::uno::Any(true))}));
  }

  // The document cannot be used any more; the engine closes it when that is next of use
  // (a second "Close" does nothing).
  void close() {
    if (!model_.is()) return;
    const auto model = model_;  // a Reference is copied, not emptied, by std::move
    model_.clear();
    engine_->closeLater(model);
  }

  void closeQuietly() noexcept {
    try {
      close();
    } catch (...) {
    }
  }

  std::shared_ptr<EngineSession> engine_;
  Reference<css::lang::XComponent> model_;
  std::shared_ptr<WarmPolicy> warm_;
  std::function<Reopened()> reopenCold_;
};

// The engine of one "Word.Application", started when the first document is opened:
// only then is it known which folder the engine may read.
struct EngineSlot {
  std::shared_ptr<EngineSession> session;
  std::shared_ptr<WarmPolicy> warm;  // may offer an engine started ahead of time
  bool quit = false;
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
    if (!slot_->session) {
      // The run's time counts from here, whatever serves it.
      const auto deadline = std::chrono::steady_clock::now() + limitsFromEnvironment().time;
      if (auto warm = slot_->warm ? slot_->warm->engineFor(input, deadline) : std::nullopt) {
        // A warm engine that went away under the document (a spare whose keeper was ended
        // meanwhile, say) is not the document's doing: it is converted as it would have
        // been without.
        slot_->session = std::move(warm->session);
        try {
          return open(warm->input, password, input, [slot = slot_, input, password, deadline] {
            slot->session->shutDown();
            slot->session.reset();
            slot->session = std::make_shared<EngineSession>(accessFor(input), deadline);
            return Reopened{slot->session, load(*slot->session, input, password, input)};
          });
        } catch (const Failure& failure) {
          if (failure.ending() != Failure::Ending::kEngineEnded) throw;
          slot_->session->shutDown();
          slot_->session.reset();
        }
      }
      slot_->session = std::make_shared<EngineSession>(accessFor(input), deadline);
    }
    return open(input, password, input);
  }

 private:
  // Loads `input` (the document itself, or its copy in a spare's inbox) into the engine,
  // as the document at `original`.
  Variant open(const fs::path& input, const std::u16string& password, const fs::path& original,
               std::function<Reopened()> reopenCold = {}) {
    const auto& engine = slot_->session;
    return Variant::object(std::make_shared<DocumentObject>(
        engine, load(*engine, input, password, original), slot_->warm, std::move(reopenCold)));
  }

  static Reference<css::lang::XComponent> load(EngineSession& engine, const fs::path& input,
                                               const std::u16string& password,
                                               const fs::path& original) {
    engine.closeWhatIsDone();
    try {
      auto model = loadDocument(engine, input, password, original);
      if (!model.is()) throw Failure(failures::kAutomationError);
      return model;
    } catch (const css::uno::RuntimeException&) {
      throw engine.failure(kUnreadableDocument, true);
    } catch (const css::uno::Exception&) {
      throw engine.failure(kUnreadableDocument);
    }
  }

  std::shared_ptr<EngineSlot> slot_;
};

class ApplicationObject : public AutomationObject {
 public:
  // No engine: failure 429 at once. The UNO environment every way of converting needs is
  // set up meanwhile, while the job goes on to its document.
  explicit ApplicationObject(std::shared_ptr<WarmPolicy> warm) {
    slot_->warm = std::move(warm);
    prepareLocalContext(findInstallation());
  }
  ~ApplicationObject() override {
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
