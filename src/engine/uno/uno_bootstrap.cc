#include "engine/uno/uno_bootstrap.h"

#include <cppuhelper/bootstrap.hxx>

#include <cstdlib>
#include <mutex>

#include "base/failure.h"

namespace qjbconv::engine {

namespace css = com::sun::star;
using css::uno::Reference;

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

}  // namespace qjbconv::engine
