#pragma once

// A child of the zygote whose engine is LibreOffice's own kit, started in the child's
// process from the libraries, configuration and fonts the zygote pre-initialised. It
// shuts itself in as an engine process of ours is shut in, starts its engine, warms up on
// its keeper's word and converts one run's document (zygote_spare.h says what it hears and
// answers). Its keeper ends it after that document.
#include <filesystem>
#include <string>

namespace qjbconv::engine {

struct KitSettings {
  std::string installation;       // the engine's program folder
  std::filesystem::path profile;  // the zygote's copy of the user's profile
};

// In the child, right after the fork: `word` is Word's format codes of the user's recent
// saves, comma-separated. It does not return.
[[noreturn]] void runKitChild(const KitSettings& kit, int channel,
                              const std::filesystem::path& scratch, const std::string& word);

}  // namespace qjbconv::engine
