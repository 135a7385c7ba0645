#include "engine/uno/interaction.h"

#include <com/sun/star/task/DocumentMSPasswordRequest.hpp>
#include <com/sun/star/task/DocumentMSPasswordRequest2.hpp>
#include <com/sun/star/task/DocumentPasswordRequest.hpp>
#include <com/sun/star/task/DocumentPasswordRequest2.hpp>
#include <com/sun/star/task/XInteractionAbort.hpp>
#include <com/sun/star/task/XInteractionRequest.hpp>

namespace qjbconv::engine {

namespace css = com::sun::star;
using css::uno::Reference;

void RefusingInteractionHandler::handle(const Reference<css::task::XInteractionRequest>& request) {
  if (!request.is()) return;
  const css::uno::Any question = request->getRequest();
  if (question.has<css::task::DocumentPasswordRequest>() ||
      question.has<css::task::DocumentPasswordRequest2>() ||
      question.has<css::task::DocumentMSPasswordRequest>() ||
      question.has<css::task::DocumentMSPasswordRequest2>()) {
    askedForPassword_ = true;
  }
  for (const auto& continuation : request->getContinuations()) {
    const Reference<css::task::XInteractionAbort> abort(continuation, css::uno::UNO_QUERY);
    if (abort.is()) {
      abort->select();
      return;
    }
  }
}

}  // namespace qjbconv::engine
