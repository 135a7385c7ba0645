#include "engine/kit/kit_engine.h"

#include <dirent.h>
#include <dlfcn.h>

#include <com/sun/star/beans/NamedValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/configuration/theDefaultProvider.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/util/XChangesBatch.hpp>

#include <LibreOfficeKit/LibreOfficeKitInit.h>

#include <chrono>
#include <thread>

#include "base/failure.h"
#include "engine/uno/installation.h"
#include "engine/uno/uno_support.h"

namespace qjbconv::engine {
namespace {

using css::uno::Reference;
using css::uno::UNO_QUERY_THROW;

// The helper thread of a pre-initialisation ends within a second on an idle machine.
constexpr auto kLongestWaitForOneThread = std::chrono::seconds(30);

[[noreturn]] void notStarted(const std::u16string& cause) {
  throw Failure(failures::kCannotCreateObject)
      .in(u"cannot start the engine's kit")
      .because(cause)
      .as(Failure::Ending::kNotStarted);
}

// A function the kit's library exports beside its C interface.
template <typename Function>
Function kitFunction(const std::string& installation, const char* name) {
  void* library = ::dlopen((installation + "/libmergedlo.so").c_str(), RTLD_LAZY | RTLD_NOLOAD);
  auto* found = library ? ::dlsym(library, name) : nullptr;
  if (!found) notStarted(u"its library lacks a function of its own");
  return reinterpret_cast<Function>(found);
}

int threadsOfThisProcess() {
  int count = 0;
  if (DIR* tasks = ::opendir("/proc/self/task")) {
    while (const dirent* entry = ::readdir(tasks)) count += entry->d_name[0] != '.';
    ::closedir(tasks);
  }
  return count;
}

void followSystemLocale(const Reference<css::uno::XComponentContext>& context) {
  const auto provider = css::configuration::theDefaultProvider::get(context);
  css::beans::NamedValue path;
  path.Name = "nodepath";
  path.Value <<= rtl::OUString("/org.openoffice.Setup/L10N");
  const css::uno::Any pathArgument(path);
  const css::uno::Sequence<css::uno::Any> arguments(&pathArgument, 1);
  const Reference<css::beans::XPropertySet> l10n(
      provider->createInstanceWithArguments("com.sun.star.configuration.ConfigurationUpdateAccess",
                                            arguments),
      UNO_QUERY_THROW);
  l10n->setPropertyValue("ooSetupSystemLocale", css::uno::Any(rtl::OUString()));
  Reference<css::util::XChangesBatch>(l10n, UNO_QUERY_THROW)->commitChanges();
}

}  // namespace

void preinitKit(const std::string& installation, const std::filesystem::path& profile) {
  const std::string url = fileUrl(profile);
  if (lok_preinit(installation.c_str(), url.c_str()) != 0)
    notStarted(u"its pre-initialisation failed");
}

void awaitOneThread() {
  const auto giveUp = std::chrono::steady_clock::now() + kLongestWaitForOneThread;
  while (threadsOfThisProcess() != 1) {
    if (std::chrono::steady_clock::now() > giveUp) notStarted(u"its helper thread did not end");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

Reference<css::uno::XComponentContext> startKitEngine(const std::string& installation,
                                                      const std::filesystem::path& profile) {
  const std::string url = fileUrl(profile);
  if (!lok_init_2(installation.c_str(), url.c_str())) notStarted(u"it did not start");
  kitFunction<void (*)(bool)>(installation, "_ZN10comphelper14LibreOfficeKit9setActiveEb")(false);
  const auto context = kitFunction<Reference<css::uno::XComponentContext> (*)()>(
      installation, "_ZN10comphelper26getProcessComponentContextEv")();
  if (!context.is()) notStarted(u"it has no component context");
  try {
    followSystemLocale(context);
  } catch (const css::uno::Exception& error) {
    notStarted(automationErrorText(error));
  }
  return context;
}

}  // namespace qjbconv::engine
