#include "engine/warm/warm_up.h"

#include <array>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/uno/document_io.h"
#include "engine/uno/save_formats.h"
#include "engine/uno/uno_support.h"
#include "posix/ending_signals.h"

namespace qjbconv::engine {
namespace {

namespace fs = std::filesystem;

// A small document with the parts the engine's filters are slowest to load the first time:
// formatted text, a list, a table and a picture (a PNG of one pixel).
constexpr char kWarmDocument[] =
    "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Times New Roman;}{\\f1 Arial;}}\n"
    "{\\pard\\b Warm\\b0  up, {\\i with} {\\f1 fonts}.\\par}\n"
    "{\\pard\\fi-360\\li720 \\bullet\\tab one\\par}\n"
    "\\trowd\\cellx2000\\cellx4000\\intbl a\\cell b\\cell\\row\n"
    "\\pard{\\pict\\pngblip\\picw1\\pich1\\picwgoal720\\pichgoal720 "
    "89504e470d0a1a0a0000000d49484452000000010000000108060000001f"
    "15c4890000000d49444154789c63f8cfc0f01f00050001ff89993d1d0000000049454e44ae426082}\\par\n"
    "\\pard\\par}\n";

// One step: the warm document in one format (the first step's, or what an earlier step
// saved), saved in others.
struct Step {
  const char* extension;
  std::vector<std::pair<int, const char*>> outputs;
};

constexpr int kDocx = 16, kDoc = 0, kOdt = 23, kPdf = 17;

// Each filter is loaded once: the first step saves in every format but ODT, the others
// load what it saved. ODT out comes late: its filter's first save costs as much as two
// other steps, and a claim waits for the save under way.
const std::array<Step, 5>& steps() {
  static const std::array<Step, 5> all{{
      {"rtf", {{kDocx, "docx"}, {kPdf, "pdf"}, {kDoc, "doc"}}},
      {"docx", {}},
      {"doc", {}},
      {"docx", {{kOdt, "odt"}}},
      {"odt", {}},
  }};
  return all;
}

}  // namespace

WarmUp::WarmUp(EngineSession& engine) : engine_(engine), folder_(engine.scratch() / "warm") {
  // Each change of ours to the scratch folder is a step a stop waits for: a stop that
  // removed the folder meanwhile would otherwise leave what the step made after it.
  posix::VisibleStep step;
  fs::create_directories(folder_);
  std::ofstream(folder_ / "warm.rtf") << kWarmDocument;
}

WarmUp::~WarmUp() {
  removeFolder();
}

void WarmUp::removeFolder() noexcept {
  posix::VisibleStep step;
  std::error_code ignored;
  fs::remove_all(folder_, ignored);
}

bool WarmUp::done() const {
  return taken_ == steps().size();
}

bool WarmUp::next(const std::function<bool()>& runWaits) {
  if (done()) return false;
  const Step& step = steps()[taken_];
  const fs::path input = folder_ / (std::string("warm.") + step.extension);
  if (!fs::exists(input)) {
    posix::VisibleStep visible;
    fs::rename(folder_ / (std::string("warm-out.") + step.extension), input);
  }
  // What the engine says when a step fails (it ended under it, say) becomes a failure of
  // ours, which the keeper tells.
  try {
    auto model = loadDocument(engine_, input, u"", input);
    engine_.documentOpened();
    struct Close {
      EngineSession& engine;
      decltype(model)& document;
      ~Close() {
        engine.closeLater(document);
        engine.closeWhatIsDone();
      }
    } close{engine_, model};
    for (const auto& [code, out] : step.outputs) {
      if (runWaits()) return false;
      storeDocument(model, folder_ / (std::string("warm-out.") + out), *exportFilterFor(code));
    }
  } catch (const css::uno::RuntimeException& error) {
    throw engine_.failure(automationErrorText(error), /*connectionLost=*/true);
  } catch (const css::uno::Exception& error) {
    throw engine_.failure(automationErrorText(error));
  }
  ++taken_;
  if (done()) removeFolder();  // nothing more to warm up with
  return true;
}

}  // namespace qjbconv::engine
