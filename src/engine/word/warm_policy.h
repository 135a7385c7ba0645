#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/uno/pdf_export.h"

namespace qjbconv::engine {

// One document converted for this run by an engine that was started ahead of time, which
// the process that keeps it drives: the run names what it opens and saves, and holds its
// output until it names it. Calls fail as the engine's would (440, of the kind of end that
// happened: an engine that went away is kEngineEnded, a limit reached is the run's own).
class ServedConversion {
 public:
  virtual ~ServedConversion() = default;
  // Opens the document claimed for, with `password` where one is given.
  virtual void open(const std::u16string& password) = 0;
  // Saves it in Word's format `code` (one the run can save in) as `output`, a PDF with
  // `pdf`'s settings: the spare's engine writes what the run's own would.
  virtual void save(const std::filesystem::path& output, std::int32_t code,
                    const PdfExport& pdf) = 0;
  // Done with the engine: it ends. Calls after this fail.
  virtual void letGo() noexcept = 0;
};

// How a "Word.Application" may be served by an engine that was started ahead of time, as
// the application's creator decides: the object model asks at the first "Documents.Open"
// and says when it quits, and knows nothing else of it.
class WarmPolicy {
 public:
  virtual ~WarmPolicy() = default;

  // Called once the application converts `input`, before an engine is started for it: a
  // conversion of `input` by an engine ready for it, or nothing when the document is
  // converted by an engine of its own. Nothing it does lasts past `deadline`, the end of
  // the run's time.
  virtual std::unique_ptr<ServedConversion> conversionOf(
      const std::filesystem::path& input, std::chrono::steady_clock::time_point deadline) = 0;

  // A document is about to be saved in Word's format `code`: what engines started ahead
  // of time prepare first.
  virtual void saving(std::int32_t code) noexcept = 0;

  // The application has quit.
  virtual void quit() noexcept = 0;
};

}  // namespace qjbconv::engine
