#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qjbconv::engine {

// A compound file: the container of Word 97-2003 documents and of Office documents
// encrypted whole. Read with libgsf; only the streams asked for are read.
class CompoundFile {
 public:
  // The compound file at `path`, or in `bytes` (which must outlive it); nothing when it is
  // none or its structure cannot be read.
  [[nodiscard]] static std::optional<CompoundFile> open(const std::filesystem::path& path);
  [[nodiscard]] static std::optional<CompoundFile> read(std::string_view bytes);

  CompoundFile(CompoundFile&&) noexcept;
  CompoundFile& operator=(CompoundFile&&) noexcept;
  ~CompoundFile();

  [[nodiscard]] bool holds(const char* stream) const;
  // The first `mostBytes` bytes of the stream `name` at the top level (fewer when it is
  // shorter); nothing when there is no such stream or it cannot be read.
  [[nodiscard]] std::optional<std::string> stream(const char* name, std::size_t mostBytes) const;

 private:
  struct Parts;
  explicit CompoundFile(std::unique_ptr<Parts> parts);
  std::unique_ptr<Parts> parts_;
};

// Whether `head` (a file's first bytes) begins as a compound file does.
[[nodiscard]] bool startsAsCompoundFile(std::string_view head);

}  // namespace qjbconv::engine
