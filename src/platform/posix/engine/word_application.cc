// "Word.Application" served by a private LibreOffice instance through its C++ UNO API.
#include "platform/posix/engine/word_application.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <rtl/digest.h>
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/bridge/UnoUrlResolver.hpp>
#include <com/sun/star/bridge/XUnoUrlResolver.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/document/MacroExecMode.hpp>
#include <com/sun/star/document/UpdateDocMode.hpp>
#include <com/sun/star/document/XTypeDetection.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/frame/XLoadable.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/XMultiComponentFactory.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <cppuhelper/bootstrap.hxx>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "base/failure.h"
#include "platform/posix/engine/engine_process.h"
#include "platform/posix/engine/profile_cache.h"
#include "platform/posix/engine/save_formats.h"
#include "platform/posix/posix_file_system.h"

namespace qjbconv::engine {
namespace {

namespace css = com::sun::star;
namespace fs = std::filesystem;
using css::uno::Reference;
using css::uno::Sequence;
using css::uno::UNO_QUERY_THROW;
using rtl::OString;
using rtl::OUString;
using namespace std::chrono_literals;

// The object-model level this object serves: new enough for "SaveAs2".
constexpr char16_t kServedVersion[] = u"16.0";
constexpr auto kConnectLimit = 60s;  // a first start also builds the profile template
constexpr auto kQuitGrace = 3s;

// sal_Unicode is a 16-bit unit of its own type outside the engine's source tree.
OUString toOUString(std::u16string_view text) {
  return OUString(reinterpret_cast<const sal_Unicode*>(text.data()),
                  static_cast<sal_Int32>(text.size()));
}

OUString toOUString(const std::string& utf8) {
  return OStringToOUString(OString(utf8.c_str(), static_cast<sal_Int32>(utf8.size())),
                           RTL_TEXTENCODING_UTF8);
}

std::u16string toU16(const OUString& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.getStr()),
                        static_cast<std::size_t>(text.getLength()));
}

using Properties = Sequence<css::beans::PropertyValue>;

Properties properties(const std::vector<css::beans::PropertyValue>& values) {
  return Properties(values.data(), static_cast<sal_Int32>(values.size()));
}

css::beans::PropertyValue property(const char* name, const css::uno::Any& value) {
  css::beans::PropertyValue p;
  p.Name = OUString::createFromAscii(name);
  p.Value = value;
  return p;
}

[[noreturn]] void automationFailure(const css::uno::Exception& error) {
  std::u16string text = standardDescription(failures::kAutomationError);
  if (!error.Message.isEmpty()) text += u": " + toU16(error.Message);
  throw Failure(failures::kAutomationError, text);
}

std::string unguessableName() {
  unsigned char bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno != EINTR) throw Failure(failures::kCannotCreateObject);
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  static const char* hex = "0123456789abcdef";
  std::string name;
  for (unsigned char b : bytes) name += {hex[b >> 4], hex[b & 15]};
  return name;
}

// The UNO environment of this process, bootstrapped once from the engine's own
// settings and kept for the life of the process.
Reference<css::uno::XComponentContext> localContext(const Installation& installation) {
  static std::once_flag once;
  static Reference<css::uno::XComponentContext>* context = nullptr;
  std::call_once(once, [&] {
    try {
      const auto rc = installation.programFolder / "fundamentalrc";
      ::setenv("URE_BOOTSTRAP", ("vnd.sun.star.pathname:" + rc.string()).c_str(), 1);
      context = new Reference<css::uno::XComponentContext>(
          cppu::defaultBootstrap_InitialComponentContext());
    } catch (const css::uno::Exception&) {
      context = nullptr;
    }
  });
  if (!context || !context->is()) throw Failure(failures::kCannotCreateObject);
  return *context;
}

// The absolute native path of a Windows-style name, relative names against the
// current working folder.
fs::path absolutePath(const std::u16string& name) {
  return fs::absolute(fs::path(posix::nativePath(name))).lexically_normal();
}

class Engine;

// Engines still running, so that an ending process can take them down with it.
std::mutex liveMutex;
std::set<Engine*> liveEngines;

class Engine {
 public:
  Engine() : installation_(findInstallation()), pipeName_("qjbconv-" + unguessableName()) {
    profile_ = leaseProfile(installation_);
    {
      std::lock_guard lock(liveMutex);
      liveEngines.insert(this);
    }
    try {
      // The engine takes a while to come up; our own UNO environment starts meanwhile.
      start();
      connect(localContext(installation_));
    } catch (...) {
      forget();  // no destructor runs for an engine that never came up
      throw;
    }
  }

  ~Engine() { forget(); }

  const Reference<css::uno::XComponentContext>& context() {
    if (!context_.is()) throw Failure(failures::kAutomationError);
    return context_;
  }

  const Reference<css::frame::XDesktop2>& desktop() {
    if (!desktop_.is()) throw Failure(failures::kAutomationError);
    return desktop_;
  }

  Reference<css::uno::XInterface> create(const char* service) {
    auto& ctx = context();
    return ctx->getServiceManager()->createInstanceWithContext(OUString::createFromAscii(service),
                                                               ctx);
  }

  // Asks the engine to end, waits a bounded time, then takes down whatever is left.
  void quit() {
    if (desktop_.is()) {
      try {
        desktop_->terminate();
      } catch (const css::uno::Exception&) {
        // The connection drops while the engine ends, or it had already gone.
      }
    }
    if (process_) process_->stop(kQuitGrace);
    shutDown();
  }

  void forget() noexcept {
    shutDown();
    std::lock_guard lock(liveMutex);
    liveEngines.erase(this);
  }

  // Ends everything at once; used on every path out, and when the process ends.
  void shutDown() noexcept {
    desktop_.clear();
    context_.clear();
    if (process_) process_->kill();
    std::error_code ignored;
    fs::remove(pipeFile(pipeName_), ignored);
    if (profile_) {
      fs::remove(pipeFile(instancePipeName()), ignored);
      profile_->release();
      profile_.reset();  // another run may take the shared profile from here on
    }
  }

 private:
  std::vector<std::string> arguments() const {
    auto arguments = engineArguments(profile_->folder());
    arguments.push_back("--accept=pipe,name=" + pipeName_ + ";urp;StarOffice.ComponentContext");
    return arguments;
  }

  static fs::path pipeFile(const std::string& name) {
    return fs::path("/tmp") / ("OSL_PIPE_" + std::to_string(::getuid()) + "_" + name);
  }

  // The engine's own single-instance pipe, named after the MD5 of its profile URL as
  // 16-bit text, each byte in hex without a leading zero; a killed engine leaves it behind.
  std::string instancePipeName() const {
    const std::string url = fileUrl(profile_->folder());
    std::u16string wide(url.begin(), url.end());
    std::vector<unsigned char> bytes;
    for (char16_t c : wide) {
      bytes.push_back(static_cast<unsigned char>(c & 0xFF));
      bytes.push_back(static_cast<unsigned char>(c >> 8));
    }
    unsigned char digest[RTL_DIGEST_LENGTH_MD5];
    rtl_digest_MD5(bytes.data(), static_cast<sal_uInt32>(bytes.size()), digest, sizeof digest);
    static const char* hex = "0123456789abcdef";
    std::string name = "SingleOfficeIPC_";
    for (unsigned char b : digest) {
      if (b >> 4) name += hex[b >> 4];
      name += hex[b & 15];
    }
    return name;
  }

  void start() {
    process_ = std::make_unique<EngineProcess>(
        (installation_.programFolder / "soffice.bin").string(), arguments());
  }

  void connect(const Reference<css::uno::XComponentContext>& local) {
    const auto resolver = css::bridge::UnoUrlResolver::create(local);
    const OUString url =
        toOUString("uno:pipe,name=" + pipeName_ + ";urp;StarOffice.ComponentContext");
    const auto deadline = std::chrono::steady_clock::now() + kConnectLimit;
    int restarts = 0;
    const fs::path pipe = pipeFile(pipeName_);
    for (;;) {
      // Looking for the pipe costs far less than a connection attempt, and the engine
      // needs both cores while it starts.
      std::error_code ignored;
      if (fs::exists(pipe, ignored)) {
        try {
          context_.set(resolver->resolve(url), UNO_QUERY_THROW);
          desktop_ = css::frame::Desktop::create(context_);
          return;
        } catch (const css::connection::NoConnectException&) {
        } catch (const css::uno::Exception&) {
          throw Failure(failures::kCannotCreateObject);
        }
      }
      if (const auto status = process_->exitStatus()) {
        // A fresh profile makes the engine end once and ask to be started again.
        if (*status == 81 && restarts++ < 2) {
          start();
          continue;
        }
        throw Failure(failures::kCannotCreateObject);
      }
      if (std::chrono::steady_clock::now() > deadline) throw Failure(failures::kCannotCreateObject);
      std::this_thread::sleep_for(2ms);
    }
  }

  const Installation& installation_;
  std::string pipeName_;
  std::unique_ptr<ProfileLease> profile_;
  std::unique_ptr<EngineProcess> process_;
  Reference<css::uno::XComponentContext> context_;
  Reference<css::frame::XDesktop2> desktop_;
};

Properties loadArguments(const OUString& filter, bool hidden) {
  std::vector<css::beans::PropertyValue> arguments{
      property("FilterName", css::uno::Any(filter)),
      property("ReadOnly", css::uno::Any(true)),
      property("MacroExecutionMode", css::uno::Any(css::document::MacroExecMode::NEVER_EXECUTE)),
      property("UpdateDocMode", css::uno::Any(css::document::UpdateDocMode::NO_UPDATE)),
  };
  if (hidden) arguments.push_back(property("Hidden", css::uno::Any(true)));
  return properties(arguments);
}

// Type detection picks the import filter and the document service. Documents load in a
// hidden frame, since some export filters (PDF among them) need a view. HTML loads
// without any window, as a text document: loading it into a frame aborts this engine
// version, and as a text document every text format can be written from it, though
// formats that need a view (PDF) cannot.
Reference<css::lang::XComponent> loadDocument(Engine& engine, const fs::path& input) {
  const OUString url = toOUString(fileUrl(input));
  Reference<css::document::XTypeDetection> detection(
      engine.create("com.sun.star.document.TypeDetection"), UNO_QUERY_THROW);
  Properties descriptor = properties({property("URL", css::uno::Any(url))});
  const OUString type = detection->queryTypeByDescriptor(descriptor, true);
  if (type.isEmpty())
    throw Failure(failures::kAutomationError, u"Automation error: unknown document type");

  OUString filter;
  for (const auto& p : descriptor) {
    if (p.Name == "FilterName") p.Value >>= filter;
  }
  if (filter.isEmpty()) {
    Properties typeProperties;
    Reference<css::container::XNameAccess>(detection, UNO_QUERY_THROW)->getByName(type) >>=
        typeProperties;
    for (const auto& p : typeProperties) {
      if (p.Name == "PreferredFilter") p.Value >>= filter;
    }
  }
  OUString service;
  Reference<css::container::XNameAccess> filters(
      engine.create("com.sun.star.document.FilterFactory"), UNO_QUERY_THROW);
  if (!filter.isEmpty() && filters->hasByName(filter)) {
    Properties filterProperties;
    filters->getByName(filter) >>= filterProperties;
    for (const auto& p : filterProperties) {
      if (p.Name == "DocumentService") p.Value >>= service;
    }
  }
  if (service.isEmpty())
    throw Failure(failures::kAutomationError, u"Automation error: no import filter");

  if (service == "com.sun.star.text.WebDocument") {
    // Read HTML as a text document, so that every text format can be written from it.
    service = "com.sun.star.text.TextDocument";
    filter = "HTML (StarWriter)";
  }
  auto& ctx = engine.context();
  Reference<css::frame::XLoadable> model(
      ctx->getServiceManager()->createInstanceWithContext(service, ctx), UNO_QUERY_THROW);
  Properties arguments = loadArguments(filter, false);
  arguments.realloc(arguments.getLength() + 1);
  arguments.getArray()[arguments.getLength() - 1] = property("URL", css::uno::Any(url));
  model->load(arguments);
  return Reference<css::lang::XComponent>(model, UNO_QUERY_THROW);
}

void checkReadable(const fs::path& input) {
  struct stat info {};
  if (::stat(input.c_str(), &info) != 0) throw Failure(posix::failureForErrno(errno));
  if (S_ISDIR(info.st_mode)) throw Failure(failures::kPathFileAccess);
  const int fd = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Failure(posix::failureForErrno(errno));
  char probe;
  const ssize_t got = ::read(fd, &probe, 1);
  const int error = errno;
  ::close(fd);
  if (got < 0) throw Failure(posix::failureForErrno(error));
}

// Writes to a hidden name in the target folder and renames it over the output, so the
// output appears whole or not at all.
void storeDocument(const Reference<css::lang::XComponent>& document, const fs::path& output,
                   const ExportFilter& filter) {
  const fs::path folder = output.parent_path();
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    throw Failure(failures::kPathNotFound);
  if (::access(folder.c_str(), W_OK) != 0) throw Failure(failures::kPathFileAccess);
  if (::stat(output.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
    throw Failure(failures::kPathFileAccess);

  const fs::path partial = folder / (".~qjbconv-" + unguessableName() + ".part");
  std::vector<css::beans::PropertyValue> arguments{
      property("FilterName", css::uno::Any(toOUString(filter.name))),
      property("Overwrite", css::uno::Any(true))};
  if (!filter.options.empty()) {
    arguments.push_back(property("FilterOptions", css::uno::Any(toOUString(filter.options))));
  }
  try {
    Reference<css::frame::XStorable>(document, UNO_QUERY_THROW)
        ->storeToURL(toOUString(fileUrl(partial)), properties(arguments));
  } catch (...) {
    std::error_code ignored;
    fs::remove(partial, ignored);
    throw;
  }
  if (::rename(partial.c_str(), output.c_str()) != 0) {
    const int error = errno;
    std::error_code ignored;
    fs::remove(partial, ignored);
    throw Failure(posix::failureForErrno(error, /*creating=*/true));
  }
}

class DocumentObject : public AutomationObject {
 public:
  DocumentObject(std::shared_ptr<Engine> engine, Reference<css::lang::XComponent> model)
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
    if (!filter) throw Failure(failures::kInvalidCall);
    try {
      if (filter->name == u"writer_pdf_Export") attachView();
      storeDocument(model_, output, *filter);
    } catch (const css::uno::Exception& error) {
      automationFailure(error);
    }
  }

  // Documents load without a window, which is quicker; PDF export needs a view, so the
  // document gets a hidden frame for it.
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

  std::shared_ptr<Engine> engine_;
  Reference<css::lang::XComponent> model_;
};

class DocumentsObject : public AutomationObject {
 public:
  explicit DocumentsObject(std::shared_ptr<Engine> engine) : engine_(std::move(engine)) {}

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
    } catch (const css::uno::Exception& error) {
      automationFailure(error);
    }
  }

 private:
  std::shared_ptr<Engine> engine_;
};

class ApplicationObject : public AutomationObject {
 public:
  explicit ApplicationObject(std::shared_ptr<Engine> engine) : engine_(std::move(engine)) {}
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
    if (member == u"AutomationSecurity") return Variant::integer32(3);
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
  std::shared_ptr<Engine> engine_;
};

}  // namespace

std::shared_ptr<AutomationObject> startWordApplication() {
  return std::make_shared<ApplicationObject>(std::make_shared<Engine>());
}

void shutDownAllEngines() noexcept {
  std::lock_guard lock(liveMutex);
  for (Engine* engine : liveEngines) engine->shutDown();
}

}  // namespace qjbconv::engine
