#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "engine/documents/spare_suitability.h"

namespace qjbconv::engine {

// A document and the reason its judgement gives for sending it cold (none: it suits).
struct ColdReason {
  const char* name;
  std::string document;
  const char* because;
};

// Each document suits a spare exactly when it has no reason, and says that reason.
inline void expectColdReasons(std::initializer_list<ColdReason> cases) {
  for (const auto& c : cases) {
    Judgement judgement;
    EXPECT_EQ(suitsASpare(c.document, judgement), c.because == nullptr) << c.name;
    EXPECT_STREQ(judgement.coldBecause, c.because) << c.name;
  }
}

}  // namespace qjbconv::engine
