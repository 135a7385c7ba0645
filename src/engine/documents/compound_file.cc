#include "engine/documents/compound_file.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-utils.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

#include "base/ascii.h"

namespace qjbconv::engine {
namespace {

// A reference of GObject's, given back when it goes.
template <typename Object>
struct Unref {
  void operator()(Object* object) const { g_object_unref(object); }
};
template <typename Object>
using Held = std::unique_ptr<Object, Unref<Object>>;

void ignoreMessage(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

// The little-endian number at `at`; what lies past the end reads as "none".
std::uint32_t u32(std::string_view bytes, std::size_t at) {
  if (at > bytes.size() || bytes.size() - at < 4) return 0xFFFFFFFF;
  return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
}

constexpr std::uint32_t kLastRegularSector = 0xFFFFFFF9;
constexpr std::uint32_t kNoEntry = 0xFFFFFFFF;
constexpr std::size_t kHeaderSize = 512, kEntrySize = 128, kHeaderFatSectors = 109;

// A compound file's sectors, as its header and its allocation table lay them out.
class Sectors {
 public:
  explicit Sectors(std::string_view bytes) : bytes_(bytes) {}

  bool readHeader() {
    if (bytes_.size() < kHeaderSize || !startsAsCompoundFile(bytes_)) return false;
    const unsigned shift = static_cast<unsigned char>(bytes_[0x1E]);
    if (shift != 9 && shift != 12) return false;
    size_ = std::size_t{1} << shift;
    count_ = (bytes_.size() + size_ - 1) / size_;  // a last one may be cut short
    // The allocation table's own sectors: 109 named in the header, then chained lists.
    for (std::size_t i = 0; i < kHeaderFatSectors; ++i)
      if (!noteFatSector(u32(bytes_, 0x4C + 4 * i))) return false;
    std::uint32_t list = u32(bytes_, 0x44);
    for (std::size_t steps = 0; list <= kLastRegularSector; ++steps) {
      if (steps > count_ || !holds(list)) return false;
      const std::size_t at = offset(list), perList = size_ / 4 - 1;
      for (std::size_t i = 0; i < perList; ++i)
        if (!noteFatSector(u32(bytes_, at + 4 * i))) return false;
      list = u32(bytes_, at + 4 * perList);
    }
    return true;
  }

  [[nodiscard]] bool holds(std::uint32_t sector) const { return offset(sector) < bytes_.size(); }
  [[nodiscard]] std::size_t offset(std::uint32_t sector) const {
    return (std::size_t{sector} + 1) * size_;
  }
  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] std::size_t count() const { return count_; }

  // The sector after `sector` in its chain; kNoEntry when the table does not say.
  [[nodiscard]] std::uint32_t next(std::uint32_t sector) const {
    const std::size_t perSector = size_ / 4, index = sector / perSector;
    if (index >= fat_.size()) return kNoEntry;
    return u32(bytes_, offset(fat_[index]) + 4 * (sector % perSector));
  }

 private:
  bool noteFatSector(std::uint32_t sector) {
    if (sector > kLastRegularSector) return true;  // unused
    if (!holds(sector) || fat_.size() > count_) return false;
    fat_.push_back(sector);
    return true;
  }

  std::string_view bytes_;
  std::size_t size_ = 0, count_ = 0;
  std::vector<std::uint32_t> fat_;
};

// The library warns on standard error about what it finds wrong in a file: a damaged or
// hostile document is not news to print there (a run's report is one line of its own).
void prepareLibrary() {
  static std::once_flag prepared;
  std::call_once(prepared, [] {
    gsf_init();
    for (const char* domain : {"libgsf", "libgsf:msole"}) {
      g_log_set_handler(domain,
                        static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_RECURSION),
                        ignoreMessage, nullptr);
    }
  });
}

std::optional<CompoundFile> nothingOnError(GError* error) {
  if (error != nullptr) g_error_free(error);
  return std::nullopt;
}

}  // namespace

struct CompoundFile::Parts {
  Held<GsfInput> input;
  Held<GsfInfile> root;
};

CompoundFile::CompoundFile(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
CompoundFile::CompoundFile(CompoundFile&&) noexcept = default;
CompoundFile& CompoundFile::operator=(CompoundFile&&) noexcept = default;
CompoundFile::~CompoundFile() = default;

void prepareCompoundFiles() {
  prepareLibrary();
}

bool directoryIsWalkable(std::string_view bytes) {
  Sectors sectors(bytes);
  if (!sectors.readHeader()) return false;
  // The directory's sectors, in order, each once.
  std::vector<std::uint32_t> directory;
  for (std::uint32_t sector = u32(bytes, 0x30); sector <= kLastRegularSector;
       sector = sectors.next(sector)) {
    if (!sectors.holds(sector) || directory.size() >= sectors.count()) return false;
    directory.push_back(sector);
  }
  const std::size_t perSector = sectors.size() / kEntrySize;
  const std::size_t entries = directory.size() * perSector;
  const auto entryAt = [&](std::uint32_t id) {
    return sectors.offset(directory[id / perSector]) + (id % perSector) * kEntrySize;
  };
  // From the root, along every child and sibling link, with a stack of our own.
  std::vector<bool> seen(entries, false);
  std::vector<std::pair<std::uint32_t, int>> toVisit;
  if (entries == 0) return false;
  toVisit.emplace_back(0, 1);
  while (!toVisit.empty()) {
    const auto [id, depth] = toVisit.back();
    toVisit.pop_back();
    if (id >= entries || seen[id] || depth > kDeepestDirectory) return false;
    seen[id] = true;
    const std::size_t at = entryAt(id);
    for (const std::size_t link : {0x44, 0x48, 0x4C}) {
      const std::uint32_t linked = u32(bytes, at + link);
      if (linked != kNoEntry) toVisit.emplace_back(linked, depth + 1);
    }
  }
  return true;
}

std::optional<CompoundFile> CompoundFile::read(std::string_view bytes) {
  prepareLibrary();
  if (!directoryIsWalkable(bytes)) return std::nullopt;
  Held<GsfInput> input(gsf_input_memory_new(reinterpret_cast<const guint8*>(bytes.data()),
                                            static_cast<gsf_off_t>(bytes.size()), FALSE));
  if (!input) return std::nullopt;
  GError* error = nullptr;
  Held<GsfInfile> root(gsf_infile_msole_new(input.get(), &error));
  if (!root) return nothingOnError(error);
  return CompoundFile(std::make_unique<Parts>(Parts{std::move(input), std::move(root)}));
}

namespace {

bool sameNameIgnoringCase(const char* a, std::string_view b) {
  if (a == nullptr || std::string_view(a).size() != b.size()) return false;
  for (std::size_t i = 0; i < b.size(); ++i)
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  return true;
}

// The first child of `storage` named `name` whatever its case; nothing when there is none.
Held<GsfInput> childNamed(GsfInfile* storage, std::string_view name) {
  const int children = gsf_infile_num_children(storage);
  for (int i = 0; i < children; ++i) {
    if (sameNameIgnoringCase(gsf_infile_name_by_index(storage, i), name))
      return Held<GsfInput>(gsf_infile_child_by_index(storage, i));
  }
  return nullptr;
}

}  // namespace

bool CompoundFile::holds(const char* stream) const {
  return childNamed(parts_->root.get(), stream) != nullptr;
}

std::size_t CompoundFile::entriesNamed(const char* name) const {
  std::size_t count = 0;
  const int children = gsf_infile_num_children(parts_->root.get());
  for (int i = 0; i < children; ++i)
    count += sameNameIgnoringCase(gsf_infile_name_by_index(parts_->root.get(), i), name) ? 1 : 0;
  return count;
}

std::vector<CompoundFile> CompoundFile::storages() const {
  std::vector<CompoundFile> found;
  const int children = gsf_infile_num_children(parts_->root.get());
  for (int i = 0; i < children; ++i) {
    Held<GsfInput> child(gsf_infile_child_by_index(parts_->root.get(), i));
    if (!child || !GSF_IS_INFILE(child.get()) ||
        gsf_infile_num_children(GSF_INFILE(child.get())) < 0)
      continue;
    g_object_ref(parts_->input.get());
    Held<GsfInput> input(parts_->input.get());
    Held<GsfInfile> storage(GSF_INFILE(child.release()));
    found.push_back(
        CompoundFile(std::make_unique<Parts>(Parts{std::move(input), std::move(storage)})));
  }
  return found;
}

std::vector<CompoundFile> CompoundFile::storagesIn(const char* name) const {
  Held<GsfInput> child = childNamed(parts_->root.get(), name);
  if (!child || !GSF_IS_INFILE(child.get())) return {};
  g_object_ref(parts_->input.get());
  Held<GsfInput> input(parts_->input.get());
  Held<GsfInfile> storage(GSF_INFILE(child.release()));
  return CompoundFile(std::make_unique<Parts>(Parts{std::move(input), std::move(storage)}))
      .storages();
}

std::optional<std::string> CompoundFile::stream(const char* name, std::size_t mostBytes) const {
  Held<GsfInput> child = childNamed(parts_->root.get(), name);
  if (!child) return std::nullopt;
  const auto size = gsf_input_size(child.get());
  if (size < 0) return std::nullopt;
  std::string bytes(std::min(mostBytes, static_cast<std::size_t>(size)), '\0');
  if (!bytes.empty() &&
      gsf_input_read(child.get(), bytes.size(), reinterpret_cast<guint8*>(bytes.data())) == nullptr)
    return std::nullopt;
  return bytes;
}

}  // namespace qjbconv::engine
