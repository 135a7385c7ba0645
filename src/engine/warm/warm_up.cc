#include "engine/warm/warm_up.h"

#include <algorithm>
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

constexpr int kDocx = 16, kDoc = 0, kOdt = 23, kPdf = 17;

// The warmed format a save in Word's format `code` uses the filters of; 0 for none.
int warmedFormatOf(std::int32_t code) {
  switch (code) {
    case 12:
    case kDocx:
      return kDocx;
    case 1:
    case kDoc:
      return kDoc;
    case kPdf:
    case kOdt:
      return code;
    default:
      return -1;
  }
}

}  // namespace

std::vector<WarmStep> warmUpSteps(const std::vector<std::int32_t>& recentSaves) {
  const std::vector<WarmOutput> warmed{
      {kDocx, "docx"}, {kPdf, "pdf"}, {kDoc, "doc"}, {kOdt, "odt"}};
  std::vector<WarmOutput> first, later;
  for (const auto& output : warmed) {
    const bool recent = std::any_of(recentSaves.begin(), recentSaves.end(), [&](std::int32_t code) {
      return warmedFormatOf(code) == output.code;
    });
    (recent ? first : later).push_back(output);
  }
  // With no run of the user's to go by, the first step serves the most common jobs.
  if (first.empty()) {
    first.assign(warmed.begin(), warmed.begin() + 3);
    later.clear();
  }
  const bool odtFirst = std::any_of(first.begin(), first.end(),
                                    [](const WarmOutput& output) { return output.code == kOdt; });
  std::erase_if(later, [](const WarmOutput& output) { return output.code == kOdt; });
  // Each filter is loaded once: the RTF's steps save what the others load. ODT out comes
  // late unless the user's runs save it: its filter's first save costs as much as two
  // other steps, and a claim waits for the save under way.
  std::vector<WarmStep> steps{{"rtf", first}};
  if (!later.empty()) steps.push_back({"rtf", later});
  steps.push_back({"docx", {}});
  steps.push_back({"doc", {}});
  if (!odtFirst) steps.push_back({"docx", {{kOdt, "odt"}}});
  steps.push_back({"odt", {}});
  return steps;
}

WarmUp::WarmUp(EngineSession& engine, const std::vector<std::int32_t>& recentSaves)
    : engine_(engine), folder_(engine.scratch() / "warm"), steps_(warmUpSteps(recentSaves)) {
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
  return taken_ == steps_.size();
}

bool WarmUp::next(const std::function<bool()>& runWaits) {
  if (done()) return false;
  const WarmStep& step = steps_[taken_];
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
