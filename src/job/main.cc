#include <new>
#include <string>

#include "job/form1.h"

// The program reads no command line: its one instruction is the job file beside it.
int main() {
  using namespace qjbconv;
  auto host = makeHostPlatform();
  Platform& platform = host->platform();
  int number = 0;
  std::u16string description;
  try {
    Form1 form(platform);
    form.Form_Load();
    return 0;
  } catch (const Failure& failure) {
    number = failure.number();
    description = failure.description();
  } catch (const std::bad_alloc&) {
    number = failures::kOutOfMemory;
    description = standardDescription(number);
  }
  const std::string digits = std::to_string(number);
  const std::u16string numberText(digits.begin(), digits.end());
  platform.ui.showMessage(u"Run-time error " + numberText + u": " + description);
  platform.process.end(1);
  return 1;
}
