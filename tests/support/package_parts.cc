#include "support/package_parts.h"

#include <zip.h>

#include <algorithm>
#include <array>
#include <memory>

namespace qjbconv::testing {
namespace {

using Archive = std::unique_ptr<zip_t, decltype(&zip_discard)>;

Archive openArchive(const std::filesystem::path& package) {
  int error = 0;
  return Archive(zip_open(package.c_str(), ZIP_RDONLY, &error), &zip_discard);
}

}  // namespace

std::string partOf(const std::filesystem::path& package, const std::string& part) {
  std::string text;
  const auto archive = openArchive(package);
  if (!archive) return text;
  if (zip_file_t* file = zip_fopen(archive.get(), part.c_str(), 0)) {
    std::array<char, 4096> chunk{};
    for (zip_int64_t got; (got = zip_fread(file, chunk.data(), chunk.size())) > 0;)
      text.append(chunk.data(), static_cast<std::size_t>(got));
    zip_fclose(file);
  }
  return text;
}

std::vector<std::string> partNames(const std::filesystem::path& package) {
  std::vector<std::string> names;
  const auto archive = openArchive(package);
  if (!archive) return names;
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    if (const char* name = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), 0))
      names.emplace_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace qjbconv::testing
