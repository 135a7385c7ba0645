// Loading a caller's document (document_io.h): type detection, the load itself, and what
// a load that fails tells.
#include "engine/uno/document_io.h"

#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/document/MacroExecMode.hpp>
#include <com/sun/star/document/UpdateDocMode.hpp>
#include <com/sun/star/document/XTypeDetection.hpp>
#include <com/sun/star/frame/XLoadable.hpp>
#include <com/sun/star/lang/XMultiComponentFactory.hpp>

#include <algorithm>
#include <chrono>
#include <optional>

#include <rtl/ref.hxx>
#include "base/ascii.h"
#include "base/failure.h"
#include "engine/process/judge.h"
#include "engine/uno/interaction.h"
#include "engine/uno/other_documents.h"
#include "engine/uno/uno_support.h"

namespace qjbconv::engine {
namespace {

namespace fs = std::filesystem;
using css::uno::Reference;
using css::uno::UNO_QUERY_THROW;
using rtl::OUString;

Properties loadArguments(const OUString& filter, bool hidden, const std::u16string& password,
                         const OUString& base) {
  std::vector<css::beans::PropertyValue> arguments{
      property("FilterName", css::uno::Any(filter)),
      property("DocumentBaseURL", css::uno::Any(base)),
      property("ReadOnly", css::uno::Any(true)),
      property("MacroExecutionMode", css::uno::Any(css::document::MacroExecMode::NEVER_EXECUTE)),
      property("UpdateDocMode", css::uno::Any(css::document::UpdateDocMode::NO_UPDATE)),
  };
  if (hidden) arguments.push_back(property("Hidden", css::uno::Any(true)));
  if (!password.empty())
    arguments.push_back(property("Password", css::uno::Any(toOUString(password))));
  return properties(arguments);
}

// The extension a name claims, lower-cased, when it is one of the word-processing formats
// that are never plain text.
std::u16string wordProcessingExtension(const fs::path& input) {
  const std::string extension = asciiLower(input.extension().string());
  for (const char* known : {".doc", ".dot", ".docx", ".docm", ".dotx", ".dotm", ".odt", ".ott"}) {
    if (extension == known) return std::u16string(extension.begin(), extension.end());
  }
  return {};
}

// The filters of the engine's fallback: it reads whatever it recognises as nothing else as
// plain text.
bool isPlainText(const OUString& filter) {
  return filter == "Text" || filter == "Text (encoded)";
}

// A file named as a word-processing document that only that fallback can read is not one
// (Word refuses it too): its extension, else empty.
std::u16string claimedFormatNotFound(const fs::path& input, const OUString& filter) {
  if (!isPlainText(filter)) return {};
  return wordProcessingExtension(input);
}

// Whether the document's bytes say that a password locks it, as the judge tells (a
// document it cannot judge does not), for one load of `input`: asked at most once,
// within the engine's time and at most kLongestJudgement, however often the load's
// failures need the answer.
class PasswordJudgement {
 public:
  PasswordJudgement(const fs::path& input, std::chrono::steady_clock::time_point deadline)
      : input_(input), deadline_(deadline) {}

  bool saysItIsPasswordProtected() {
    constexpr auto kLongestJudgement = std::chrono::seconds(2);
    if (!answer_) {
      const auto bound = std::min(deadline_, std::chrono::steady_clock::now() + kLongestJudgement);
      answer_ = askJudgeAboutFile(judgeProgram(), Question::kSaysItIsPasswordProtected, input_,
                                  bound) == true;
    }
    return *answer_;
  }

  // A document the engine cannot read may still say by its bytes that a password locks
  // it (this engine version does not even recognise an encrypted Word 97-2003 document,
  // nor one encrypted whole with the agile method): the caller is told that, not that it
  // is damaged.
  Failure unreadable() {
    if (saysItIsPasswordProtected()) return Failure(kPasswordFailure, kPasswordProtected);
    return Failure(failures::kAutomationError, kUnreadableDocument);
  }

 private:
  const fs::path& input_;
  std::chrono::steady_clock::time_point deadline_;
  std::optional<bool> answer_;
};

// A document whose name claims a word-processing format that the engine reads only as
// plain text is not converted: it is password-protected (encrypted whole, which this
// engine version does not recognise), or not what its name says.
void refuseWhatOnlyReadsAsText(const fs::path& input, const OUString& filter,
                               PasswordJudgement& judgement) {
  const auto claimed = claimedFormatNotFound(input, filter);
  if (claimed.empty()) return;
  if (judgement.saysItIsPasswordProtected()) throw Failure(kPasswordFailure, kPasswordProtected);
  throw Failure(failures::kAutomationError, u"it is not a valid " + claimed + u" document");
}

}  // namespace

namespace {

// A spreadsheet, a presentation, a drawing or a formula is not converted, whatever the
// output's format: each is told as what it is.
void refuseOtherDocument(OtherDocument kind) {
  if (kind != OtherDocument::kNone)
    throw Failure(failures::kAutomationError, notATextDocument(kind));
}

// What type detection picks for a document: its import filter and its document service.
// Failure 440 when the engine knows neither.
struct Detected {
  OUString filter, service;
};
Detected detect(EngineSession& engine, const OUString& url, PasswordJudgement& judgement) {
  Reference<css::document::XTypeDetection> detection(
      engine.create("com.sun.star.document.TypeDetection"), UNO_QUERY_THROW);
  Properties descriptor = properties({property("URL", css::uno::Any(url))});
  const OUString type = detection->queryTypeByDescriptor(descriptor, true);
  if (type.isEmpty()) {
    refuseOtherDocument(otherDocumentAt(engine, url));
    throw judgement.unreadable();
  }

  Detected detected;
  for (const auto& p : descriptor) {
    if (p.Name == "FilterName") p.Value >>= detected.filter;
  }
  if (detected.filter.isEmpty()) {
    Properties typeProperties;
    Reference<css::container::XNameAccess>(detection, UNO_QUERY_THROW)->getByName(type) >>=
        typeProperties;
    for (const auto& p : typeProperties) {
      if (p.Name == "PreferredFilter") p.Value >>= detected.filter;
    }
  }
  Reference<css::container::XNameAccess> filters(
      engine.create("com.sun.star.document.FilterFactory"), UNO_QUERY_THROW);
  if (!detected.filter.isEmpty() && filters->hasByName(detected.filter)) {
    Properties filterProperties;
    filters->getByName(detected.filter) >>= filterProperties;
    for (const auto& p : filterProperties) {
      if (p.Name == "DocumentService") p.Value >>= detected.service;
    }
  }
  refuseOtherDocument(otherDocumentOfService(detected.service));
  // Of a type the engine has no filter for, or read as plain text, it may still be one of
  // those.
  if (detected.service.isEmpty() || isPlainText(detected.filter))
    refuseOtherDocument(otherDocumentAt(engine, url));
  if (detected.service.isEmpty()) throw judgement.unreadable();
  return detected;
}

// One attempt to load the document at `url`, with `given` as the password where there is
// one: the document, or failure 440, which says so where the engine asked for a password.
// `askedForPassword` tells afterwards whether it did.
Reference<css::lang::XComponent> loadOnce(EngineSession& engine, const Detected& detected,
                                          const OUString& url, const OUString& base,
                                          PasswordJudgement& judgement, const std::u16string& given,
                                          bool& askedForPassword) {
  const rtl::Reference<RefusingInteractionHandler> handler(new RefusingInteractionHandler);
  struct NoteWhatWasAsked {
    const RefusingInteractionHandler& handler;
    bool& asked;
    ~NoteWhatWasAsked() { asked = handler.askedForPassword(); }
  } note{*handler, askedForPassword};
  const auto withHandler = [&](const OUString& filter, bool hidden) {
    Properties arguments = loadArguments(filter, hidden, given, base);
    arguments.realloc(arguments.getLength() + 1);
    arguments.getArray()[arguments.getLength() - 1] =
        property("InteractionHandler",
                 css::uno::Any(Reference<css::task::XInteractionHandler>(handler.get())));
    return arguments;
  };
  try {
    if (detected.service != "com.sun.star.text.WebDocument") {
      // Into a hidden frame, as the engine loads for itself: laid out with a view, a
      // document keeps what only layout fills in (page fields, first-page and even-page
      // headers, objects and their links), and every export filter can work on it.
      const auto component = engine.desktop()->loadComponentFromURL(
          url, "_blank", 0, withHandler(detected.filter, true));
      if (!component.is()) {
        if (handler->askedForPassword()) throw Failure(kPasswordFailure, kPasswordProtected);
        throw judgement.unreadable();
      }
      return component;
    }
    // HTML is read as a text document, so that every text format can be written from
    // it, and without a window: loading it into a frame aborts this engine version. A
    // view is attached when an export needs one.
    auto& ctx = engine.context();
    Reference<css::frame::XLoadable> model(
        ctx->getServiceManager()->createInstanceWithContext("com.sun.star.text.TextDocument", ctx),
        UNO_QUERY_THROW);
    Properties arguments = withHandler("HTML (StarWriter)", false);
    arguments.realloc(arguments.getLength() + 1);
    arguments.getArray()[arguments.getLength() - 1] = property("URL", css::uno::Any(url));
    model->load(arguments);
    return Reference<css::lang::XComponent>(model, UNO_QUERY_THROW);
  } catch (const css::uno::RuntimeException&) {
    // The engine may have ended: that is told, not what the document says.
    if (handler->askedForPassword()) throw Failure(kPasswordFailure, kPasswordProtected);
    throw;
  } catch (const css::uno::Exception&) {
    if (handler->askedForPassword() || judgement.saysItIsPasswordProtected())
      throw Failure(kPasswordFailure, kPasswordProtected);
    throw;
  }
}

}  // namespace

Reference<css::lang::XComponent> loadDocument(EngineSession& engine, const fs::path& input,
                                              const std::u16string& password,
                                              const fs::path& original) {
  const OUString url = utf8ToOUString(fileUrl(input));
  const OUString base = utf8ToOUString(fileUrl(original));
  PasswordJudgement judgement(input, engine.deadline());
  const Detected detected = detect(engine, url, judgement);
  refuseWhatOnlyReadsAsText(input, detected.filter, judgement);
  // The password only where the document asks for one: the engine keeps a password it
  // was given with the document, and would encrypt with it what it saves (a caller's
  // password for documents that have none would lock every output).
  bool askedForPassword = false;
  try {
    return loadOnce(engine, detected, url, base, judgement, u"", askedForPassword);
  } catch (const Failure&) {
    if (password.empty() || !askedForPassword) throw;
  }
  return loadOnce(engine, detected, url, base, judgement, password, askedForPassword);
}

Reference<css::lang::XComponent> openDocument(EngineSession& engine, const fs::path& input,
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
    // Where the engine had no room for its own files, the document is not to blame.
    if (auto full = fullTemporaryFolder(engine.scratch())) throw engine.failure(std::move(*full));
    throw engine.failure(kUnreadableDocument);
  }
}

}  // namespace qjbconv::engine
