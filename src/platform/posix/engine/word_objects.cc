// The Word object model ("Word.Application", "Documents", the document) served by an
// engine session: the members the conversion uses, each mapped onto the engine's API.
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/util/XCloseable.hpp>

#include "base/failure.h"
#include "platform/posix/engine/document_io.h"
#include "platform/posix/engine/engine_session.h"
#include "platform/posix/engine/save_formats.h"
#include "platform/posix/engine/uno_support.h"
#include "platform/posix/engine/word_application.h"
#include "platform/word_object_model.h"

namespace qjbconv::engine {
namespace {

namespace fs = std::filesystem;
using css::uno::Reference;
using css::uno::UNO_QUERY_THROW;

// The object-model level this object serves: new enough for "SaveAs2".
constexpr char16_t kServedVersion[] = u"16.0";

class DocumentObject : public AutomationObject {
 public:
  DocumentObject(std::shared_ptr<EngineSession> engine, Reference<css::lang::XComponent> model)
      : engine_(std::move(engine)), model_(std::move(model)) {}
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
    try {
      if (filter->name == u"writer_pdf_Export") attachView();
      storeDocument(model_, output, *filter, engine_->scratch());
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

  // Closing never saves. A document whose engine has gone is closed already.
  void close() {
    if (!model_.is()) return;
    auto model = std::move(model_);
    try {
      Reference<css::util::XCloseable>(model, UNO_QUERY_THROW)->close(true);
    } catch (const css::lang::DisposedException&) {
    } catch (const css::uno::RuntimeException&) {
    } catch (const css::uno::Exception& error) {
      automationFailure(error);
    }
  }

  void closeQuietly() noexcept {
    try {
      close();
    } catch (...) {
    }
  }

  std::shared_ptr<EngineSession> engine_;
  Reference<css::lang::XComponent> model_;
};

class DocumentsObject : public AutomationObject {
 public:
  explicit DocumentsObject(std::shared_ptr<EngineSession> engine) : engine_(std::move(engine)) {}

  Variant get(const std::u16string&) override { throw Failure(failures::kMemberNotSupported); }
  void put(const std::u16string&, const Variant&) override {
    throw Failure(failures::kMemberNotSupported);
  }

  Variant call(const std::u16string& member, const std::vector<Variant>& arguments) override {
    if (member != u"Open") throw Failure(failures::kMemberNotSupported);
    if (arguments.empty()) throw Failure(failures::kInvalidCall);
    const fs::path input = absolutePath(arguments[0].toText());
    checkReadable(input);
    try {
      auto model = loadDocument(*engine_, input);
      if (!model.is()) throw Failure(failures::kAutomationError);
      return Variant::object(std::make_shared<DocumentObject>(engine_, std::move(model)));
    } catch (const css::uno::RuntimeException&) {
      throw engine_->failure(kUnreadableDocument, true);
    } catch (const css::uno::Exception&) {
      throw engine_->failure(kUnreadableDocument);
    }
  }

 private:
  std::shared_ptr<EngineSession> engine_;
};

class ApplicationObject : public AutomationObject {
 public:
  explicit ApplicationObject(std::shared_ptr<EngineSession> engine) : engine_(std::move(engine)) {}
  ~ApplicationObject() override {
    if (engine_) engine_->shutDown();
  }

  Variant get(const std::u16string& member) override {
    if (member == u"Version") return Variant::text(kServedVersion);
    if (member == u"Documents") {
      if (!engine_) throw Failure(failures::kAutomationError);
      return Variant::object(std::make_shared<DocumentsObject>(engine_));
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
    if (engine_) {
      engine_->quit();
      engine_.reset();
    }
    return {};
  }

 private:
  std::shared_ptr<EngineSession> engine_;
};

}  // namespace

std::shared_ptr<AutomationObject> startWordApplication() {
  return std::make_shared<ApplicationObject>(std::make_shared<EngineSession>());
}

}  // namespace qjbconv::engine
