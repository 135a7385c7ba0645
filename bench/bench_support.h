#pragma once

#include <string>

#include "platform/user_interface.h"

namespace qjbconv::bench {

// Messages have nowhere to go in a benchmark; a message at all means the run is wrong.
class SilentUserInterface : public UserInterface {
 public:
  void showMessage(const std::u16string&) override { ++messages; }
  void tellCaller(const std::u16string&) override {}
  int messages = 0;
};

// The record text of QJBCONV_RECORDS_FILE (written by bench/records.sh) as 16-bit text,
// or a generated one of `records` lines of `fields` short fields when it is not set.
std::u16string recordText(int records, int fields);

}  // namespace qjbconv::bench
