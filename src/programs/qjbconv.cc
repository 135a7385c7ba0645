#include <exception>
#include <new>
#include <string>

#include "base/number_text.h"
#include "base/utf8.h"
#include "job/form1.h"

// The program reads no command line: its one instruction is the job file beside it.
int main() {
  using namespace qjbconv;
  auto host = makeHostPlatform();
  Platform& platform = host->platform();
  int number = 0;
  std::u16string description;
  std::u16string explanation;  // what it concerns and why, when the failure knows
  try {
    Form1 form(platform);
    form.Form_Load();
    return 0;
  } catch (const Failure& failure) {
    number = failure.number();
    description = failure.description();
    if (!failure.context().empty() || !failure.cause().empty()) explanation = failure.explanation();
  } catch (const std::bad_alloc&) {
    number = failures::kOutOfMemory;
    description = standardDescription(number);
  } catch (const std::exception& error) {
    // The last line of defence: every failure should have been turned into a Failure
    // where it arose; report one that was not rather than abort.
    number = failures::kInternalError;
    description = standardDescription(number);
    explanation = fromUtf8(error.what()).value_or(u"(no description)");
  } catch (...) {
    number = failures::kInternalError;
    description = standardDescription(number);
  }
  // The number and its description, as a run-time error is reported, after what the
  // failure concerns and why when it is known.
  const std::u16string runTimeError = u"run-time error " + numberText(number) + u": " + description;
  platform.ui.showMessage(explanation.empty()
                              ? u"Run-time error " + numberText(number) + u": " + description
                              : explanation + u" (" + runTimeError + u")");
  platform.process.end(1);
  return 1;
}
