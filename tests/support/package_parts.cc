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

namespace qjbconv::testing {

bool writePackage(const std::filesystem::path& package,
                  const std::vector<std::pair<std::string, std::string>>& parts) {
  int error = 0;
  zip_t* archive = zip_open(package.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) return false;
  bool written = true;
  for (const auto& [name, bytes] : parts) {
    zip_source_t* part = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    const zip_int64_t index =
        part ? zip_file_add(archive, name.c_str(), part, ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0) {
      zip_source_free(part);
      written = false;
      break;
    }
    if (&name == &parts.front().first)
      written =
          zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0) == 0;
  }
  if (!written) {
    zip_discard(archive);
    return false;
  }
  return zip_close(archive) == 0;
}

}  // namespace qjbconv::testing
