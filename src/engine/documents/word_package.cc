#include "engine/documents/word_package.h"

#include <zip.h>

#include <array>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/documents/compound_file.h"
#include "engine/documents/embedded_objects.h"
#include "engine/documents/package_part_scan.h"

namespace qjbconv::engine {
namespace {

using Clock = std::chrono::steady_clock;

constexpr zip_int64_t kMostParts = 10000;
constexpr std::uint64_t kMostBytes = 64u << 20;  // unpacked, all parts and nesting together
constexpr int kDeepestNesting = 3;

// What a part is, from its first bytes.
enum class PartKind { kXml, kPackage, kCompoundFile, kOther };

PartKind kindOf(std::string_view start) {
  std::size_t at = start.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  while (at < start.size() && std::isspace(static_cast<unsigned char>(start[at]))) ++at;
  if (at < start.size() && start[at] == '<') return PartKind::kXml;
  for (const std::string_view utf16 :
       {std::string_view("\xFF\xFE", 2), std::string_view("\xFE\xFF", 2),
        std::string_view("<\0", 2), std::string_view("\0<", 2)}) {
    if (start.starts_with(utf16)) return PartKind::kXml;
  }
  if (start.starts_with(std::string_view("PK\x03\x04", 4))) return PartKind::kPackage;
  if (start.starts_with("\xD0\xCF\x11\xE0")) return PartKind::kCompoundFile;
  return PartKind::kOther;
}

struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct FileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// What judging a package may still spend: bytes unpacked, and time.
struct Budget {
  std::uint64_t bytes = kMostBytes;
  Judgement& judgement;
};

bool drawsOnlyOnItself(std::string_view package, Budget& budget, int depth);

// One part of a package: read within the budget and judged by what it is.
bool partDrawsOnlyOnItself(zip_t* archive, zip_uint64_t index, Budget& budget, int depth,
                           RelationshipUse& relationships) {
  const std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(archive, index, 0));
  // Encrypted, or compressed in a way we do not read.
  if (!file) return cold(budget.judgement, "a part cannot be read");
  std::array<char, 64 * 1024> chunk{};
  std::optional<PartKind> kind;
  const char* name = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
  PartScan xml(budget.judgement, name != nullptr ? name : "", relationships);
  std::string nested;
  for (;;) {
    if (Clock::now() > budget.judgement.deadline) return cold(budget.judgement, kNotJudgedInTime);
    const zip_int64_t got = zip_fread(file.get(), chunk.data(), chunk.size());
    if (got < 0) return cold(budget.judgement, "a part cannot be read");
    const auto size = static_cast<std::uint64_t>(got);
    if (size > budget.bytes) return cold(budget.judgement, "it unpacks to too many bytes");
    budget.bytes -= size;
    const std::string_view read(chunk.data(), size);
    if (!kind) kind = kindOf(read);
    switch (*kind) {
      case PartKind::kXml:
        // A part the scan refused says why; one the parser refused is not XML it reads.
        if (!xml.feed(read.data(), read.size(), size == 0))
          return cold(budget.judgement, "a part is not well-formed XML");
        break;
      case PartKind::kPackage:
      case PartKind::kCompoundFile:  // an object of the older formats, or macros
        nested.append(read);
        break;
      case PartKind::kOther:
        return true;  // a picture, a font, ...
    }
    if (size == 0) break;
  }
  if (*kind == PartKind::kPackage) {
    if (depth >= kDeepestNesting) return cold(budget.judgement, "packages nest too deep");
    return drawsOnlyOnItself(nested, budget, depth + 1);
  }
  if (*kind == PartKind::kCompoundFile) {
    const auto object = CompoundFile::read(nested);
    if (!object) return cold(budget.judgement, "an embedded object cannot be read");
    return objectDrawsOnlyOnItself(*object, budget.judgement);
  }
  if (*kind == PartKind::kXml && !xml.drawsOnlyOnItself())
    return cold(budget.judgement, kFieldReadsFiles);
  return true;
}

bool drawsOnlyOnItself(std::string_view package, Budget& budget, int depth) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(package.data(), package.size(), 0, &error);
  if (source == nullptr) return cold(budget.judgement, "it is not a package we read");
  const std::unique_ptr<zip_t, ArchiveCloser> archive(
      zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error));
  zip_error_fini(&error);
  if (!archive) {
    zip_source_free(source);
    return cold(budget.judgement, "it is not a package we read");
  }
  const zip_int64_t parts = zip_get_num_entries(archive.get(), 0);
  if (parts <= 0 || parts > kMostParts)
    return cold(budget.judgement, "it has no or too many parts");
  RelationshipUse relationships;
  for (zip_int64_t i = 0; i < parts; ++i) {
    if (!partDrawsOnlyOnItself(archive.get(), static_cast<zip_uint64_t>(i), budget, depth,
                               relationships))
      return false;
  }
  if (!relationships.onlyLinksLeadOutside())
    return cold(budget.judgement, "a relationship to outside is used other than as a hyperlink");
  return true;
}

}  // namespace

bool textPackageDrawsOnlyOnItself(std::string_view package, Judgement& judgement) {
  Budget budget{kMostBytes, judgement};
  return drawsOnlyOnItself(package, budget, 1);
}

}  // namespace qjbconv::engine
