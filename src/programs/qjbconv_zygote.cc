// The zygote of warm spares (src/engine/zygote/zygote_link.h), started by the keeper with
// its control socket as descriptor 3:
//   qjbconv-zygote INSTALLATION PROFILE CHILDREN_FOLDER
// PROFILE is $XDG_CONFIG_HOME/libreoffice/4, a copy of the user's profile that the keeper
// made for it (the kit writes into it); each child's scratch folder goes in CHILDREN_FOLDER.
#include "engine/kit/kit_child.h"
#include "engine/kit/kit_engine.h"
#include "engine/zygote/zygote_link.h"

int main(int argc, char** argv) {
  using namespace qjbconv::engine;
  if (argc != 4) return 2;
  const KitSettings kit{argv[1], argv[2]};
  try {
    preinitKit(kit.installation, kit.profile);
    awaitOneThread();
  } catch (const qjbconv::Failure&) {
    return 1;  // the keeper sees the link close, and starts engines of its own
  }
  return serveForks(3, argv[3],
                    [&kit](int channel, const std::filesystem::path& scratch,
                           const std::string& word) { runKitChild(kit, channel, scratch, word); });
}
