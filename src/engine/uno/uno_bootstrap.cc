#include "engine/uno/uno_bootstrap.h"

#include <cppuhelper/bootstrap.hxx>
#include <osl/file.hxx>
#include <rtl/bootstrap.hxx>

#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/failure.h"

namespace qjbconv::engine {

namespace css = com::sun::star;
using css::uno::Reference;

namespace {

std::once_flag bootstrapped;
Reference<css::uno::XComponentContext>* context = nullptr;

void bootstrap() {
  std::call_once(bootstrapped, [] {
    try {
      context = new Reference<css::uno::XComponentContext>(
          cppu::defaultBootstrap_InitialComponentContext());
    } catch (const css::uno::Exception&) {
      context = nullptr;
    }
  });
}

// The bootstrap's settings, named in the runtime's own table rather than in the process's
// environment (a change there would race every thread that reads it, in the keeper's
// spares as in a run). This process only reaches engines: it needs the
// runtime's own services (the connector, the bridge) and the types of the office's interfaces, not
// the office's services, whose list alone takes milliseconds to read.
void nameSettings(const Installation& installation) {
  static std::once_flag named;
  std::call_once(named, [&] {
    const auto& program = installation.programFolder;
    rtl::Bootstrap::set(
        "URE_BOOTSTRAP",
        rtl::OUString::fromUtf8(
            ("vnd.sun.star.pathname:" + (program / "fundamentalrc").string()).c_str()));
    const auto url = [](const std::filesystem::path& file) {
      rtl::OUString converted;
      (void)osl::FileBase::getFileURLFromSystemPath(rtl::OUString::fromUtf8(file.string().c_str()),
                                                    converted);
      return converted;
    };
    rtl::Bootstrap::set("UNO_SERVICES", url(program / "services.rdb"));
    rtl::Bootstrap::set("UNO_TYPES",
                        url(program / "types.rdb") + " " + url(program / "types" / "offapi.rdb"));
  });
}

// The thread that prepares the environment; joined before the environment is used, or at
// the end of the process when it never was.
struct Preparation {
  std::mutex mutex;
  std::thread thread;
  void finish() {
    std::lock_guard lock(mutex);
    if (thread.joinable()) thread.join();
  }
  ~Preparation() { finish(); }
};
Preparation preparation;

}  // namespace

void prepareLocalContext(const Installation& installation) noexcept {
  try {
    nameSettings(installation);
    std::lock_guard lock(preparation.mutex);
    if (!preparation.thread.joinable()) preparation.thread = std::thread(bootstrap);
  } catch (...) {
    // Set up when it is first needed instead.
  }
}

Reference<css::uno::XComponentContext> localContext(const Installation& installation) {
  nameSettings(installation);
  preparation.finish();
  bootstrap();
  if (!context || !context->is()) throw Failure(failures::kCannotCreateObject);
  return *context;
}

}  // namespace qjbconv::engine
