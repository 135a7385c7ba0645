#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/documents/document_kind.h"

namespace qjbconv::engine {

// The deepest a compound file's directory may nest (children, and siblings that a writer
// chained rather than balanced, counted alike); real files stay far below it.
inline constexpr int kDeepestDirectory = 4096;

// A compound file: the container of Word 97-2003 documents and of Office documents
// encrypted whole. Read with libgsf; only the streams asked for are read.
class CompoundFile {
 public:
  // The compound file in `bytes` (which must outlive it); nothing when it is none, or its
  // structure cannot be read: among others a directory nested deeper than
  // kDeepestDirectory, told by a walk of our own before libgsf (which walks it by
  // recursion) sees it.
  [[nodiscard]] static std::optional<CompoundFile> read(std::string_view bytes);

  CompoundFile(CompoundFile&&) noexcept;
  CompoundFile& operator=(CompoundFile&&) noexcept;
  ~CompoundFile();

  // Entries are found by name whatever its letter case, as the engine finds them: a
  // document whose "Data" is named "data" has its pictures read all the same.
  [[nodiscard]] bool holds(const char* stream) const;
  // How many entries at the top level have this name, whatever its letter case. Two such
  // entries leave open which one the engine reads.
  [[nodiscard]] std::size_t entriesNamed(const char* name) const;
  // The first `mostBytes` bytes of the stream `name` at the top level (fewer when it is
  // shorter); nothing when there is no such stream or it cannot be read.
  [[nodiscard]] std::optional<std::string> stream(const char* name, std::size_t mostBytes) const;
  // The storages inside the storage `name` at the top level (the objects of a document's
  // ObjectPool), each read as a compound file of its own; none when there is no such storage.
  [[nodiscard]] std::vector<CompoundFile> storagesIn(const char* name) const;
  // Every storage inside this one, each read as a compound file of its own.
  [[nodiscard]] std::vector<CompoundFile> storages() const;

 private:
  struct Parts;
  explicit CompoundFile(std::unique_ptr<Parts> parts);
  std::unique_ptr<Parts> parts_;
};

// Sets up the library that reads compound files, once, before any file is read (it reads
// settings of its own as it starts).
void prepareCompoundFiles();

// Whether the directory of the compound file in `bytes` can be walked: its sectors within
// the file and no entry reached twice or deeper than kDeepestDirectory. Iterative: work
// and memory in proportion to the directory.
[[nodiscard]] bool directoryIsWalkable(std::string_view bytes);

}  // namespace qjbconv::engine
