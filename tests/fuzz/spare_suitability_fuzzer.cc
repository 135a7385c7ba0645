// Any bytes given as a run's input, judged for a warm spare: never a crash, a hang or
// unbounded memory (a package is read within bounds), and only RTF, a package or a compound
// file (a Word 97-2003 document) suits.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/documents/spare_suitability.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view document(reinterpret_cast<const char*>(data), size);
  if (qjbconv::engine::suitsASpare(document)) {
    const auto start =
        document.find_first_not_of(" \t\r\n", document.starts_with("\xEF\xBB\xBF") ? 3 : 0);
    FUZZ_CHECK(document.starts_with(std::string_view("PK\x03\x04", 4)) ||
               document.starts_with(std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)) ||
               (start != std::string_view::npos && document.size() >= start + 5 &&
                (document[start + 1] == '\\') && (document[start] == '{')));
  }
  return 0;
}
