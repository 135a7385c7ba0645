// The program's version as an ELF note, so that `readelf -n qjbconv` names the version of
// the file at hand (a bug report can quote it without running the program, whose command
// line says nothing).
#include <cstdint>

namespace {

constexpr char kOwner[] = "qjbconv";
constexpr char kVersion[] = QJBCONV_VERSION;
constexpr std::uint32_t kVersionNoteType = 1;

constexpr std::uint32_t padded(std::uint32_t size) {
  return (size + 3) / 4 * 4;
}

// The layout of an ELF note: sizes and type, then the owner's name and the description,
// each padded to four bytes.
struct VersionNote {
  std::uint32_t ownerSize = sizeof kOwner;
  std::uint32_t descriptionSize = sizeof kVersion;
  std::uint32_t type = kVersionNoteType;
  char owner[padded(sizeof kOwner)] = "qjbconv";
  char description[padded(sizeof kVersion)] = QJBCONV_VERSION;
};

[[gnu::used, gnu::section(".note.qjbconv.version"), gnu::aligned(4)]] const VersionNote kNote{};

}  // namespace
