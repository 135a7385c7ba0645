#include "engine/uno/file_text.h"

#include <fstream>

namespace qjbconv::engine {

std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text;
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (error || !in) return text;
  text.resize(size);
  in.read(text.data(), static_cast<std::streamsize>(size));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

}  // namespace qjbconv::engine
