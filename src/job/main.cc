#include <exception>
#include <new>
#include <string>

#include "base/utf8.h"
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
  } catch (const std::exception& error) {
    // The last line of defence: every failure should have been turned into a Failure
    // where it arose; report one that was not rather than abort.
    number = failures::kInternalError;
    description =
        standardDescription(number) + u": " + fromUtf8(error.what()).value_or(u"(no description)");
  } catch (...) {
    number = failures::kInternalError;
    description = standardDescription(number);
  }
  const std::string digits = std::to_string(number);
  const std::u16string numberText(digits.begin(), digits.end());
  platform.ui.showMessage(u"Run-time error " + numberText + u": " + description);
  platform.process.end(1);
  return 1;
}
