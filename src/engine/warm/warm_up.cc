#include "engine/warm/warm_up.h"

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/uno/document_io.h"
#include "engine/uno/save_formats.h"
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

}  // namespace

void warmUp(EngineSession& engine, const std::function<bool()>& enough) {
  const fs::path folder = engine.scratch() / "warm";
  {
    // Each change of ours to the scratch folder is a step a stop waits for: a stop that
    // removed the folder meanwhile would otherwise leave what the step made after it.
    posix::VisibleStep step;
    fs::create_directories(folder);
    std::ofstream(folder / "warm.rtf") << kWarmDocument;
  }
  struct RemoveFolder {
    const fs::path& folder;
    ~RemoveFolder() {
      posix::VisibleStep step;
      std::error_code ignored;
      fs::remove_all(folder, ignored);
    }
  } removeFolder{folder};
  const auto roundTrip = [&](const char* extension,
                             const std::vector<std::pair<int, const char*>>& outputs) {
    const fs::path input = folder / (std::string("warm.") + extension);
    if (!fs::exists(input)) {
      posix::VisibleStep step;
      fs::rename(folder / (std::string("warm-out.") + extension), input);
    }
    auto model = loadDocument(engine, input, u"", input);
    engine.documentOpened();
    for (const auto& [code, out] : outputs) {
      storeDocument(model, folder / (std::string("warm-out.") + out), *exportFilterFor(code),
                    engine.scratch());
    }
    engine.closeLater(model);
    engine.closeWhatIsDone();
    return !enough();
  };
  constexpr int kDocx = 16, kDoc = 0, kOdt = 23, kPdf = 17;
  (void)(roundTrip("rtf", {{kDocx, "docx"}, {kPdf, "pdf"}, {kDoc, "doc"}}) &&
         roundTrip("docx", {{kDocx, "docx"}, {kPdf, "pdf"}, {kOdt, "odt"}}) &&
         roundTrip("doc", {{kDocx, "docx"}, {kPdf, "pdf"}}) &&
         roundTrip("odt", {{kDocx, "docx"}, {kPdf, "pdf"}}));
}

}  // namespace qjbconv::engine
