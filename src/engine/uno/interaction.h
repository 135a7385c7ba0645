#pragma once

#include <com/sun/star/task/XInteractionHandler.hpp>
#include <cppuhelper/implbase1.hxx>

#include <atomic>

namespace qjbconv::engine {

// Answers every question the engine asks while it loads a document with "abort", as a
// windowless converter must, and remembers whether one of them was for a password: that
// is how a password-protected document is told from a corrupt one.
class RefusingInteractionHandler
    : public cppu::WeakImplHelper1<com::sun::star::task::XInteractionHandler> {
 public:
  void SAL_CALL
  handle(const com::sun::star::uno::Reference<com::sun::star::task::XInteractionRequest>& request)
      override;

  [[nodiscard]] bool askedForPassword() const noexcept { return askedForPassword_; }

 private:
  std::atomic<bool> askedForPassword_{false};
};

}  // namespace qjbconv::engine
