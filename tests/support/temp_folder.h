#pragma once

#include <filesystem>
#include <set>
#include <string>

namespace qjbconv::testing {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  // Writes `bytes` to `leaf` (a path relative to the folder) and returns its full path.
  std::filesystem::path write(const std::string& leaf, const std::string& bytes) const;

 private:
  std::filesystem::path path_;
};

[[nodiscard]] std::string readAll(const std::filesystem::path& path);

// The names of the entries of `folder`.
[[nodiscard]] std::set<std::string> namesIn(const std::filesystem::path& folder);

}  // namespace qjbconv::testing
