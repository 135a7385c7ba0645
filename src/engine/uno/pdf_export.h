#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qjbconv::engine {

// What a PDF export is asked to do beyond the engine's own way; what is not set is left as
// the engine does it. Each maps onto one or two entries of the PDF filter's FilterData.
struct PdfExport {
  std::optional<int> pdfAPart;                      // SelectPdfVersion: PDF/A-1b, -2b, -3b
  std::optional<bool> tagged;                       // UseTaggedPDF
  std::optional<std::int32_t> firstPage, lastPage;  // PageRange
  std::optional<bool> headingBookmarks;             // ExportBookmarks
  std::optional<std::int32_t> maxImageResolution;   // ReduceImageResolution, MaxImageResolution
  std::optional<std::int32_t> imageQuality;         // Quality
  std::optional<bool> losslessImages;               // UseLosslessCompression

  bool operator==(const PdfExport&) const = default;
};

// The bounds of each value a request may carry, checked wherever one arrives.
inline constexpr std::int32_t kLastPdfPage = 999999;
inline constexpr std::int32_t kLeastImageResolution = 10, kMostImageResolution = 4800;

// "name=value;" for each that is set, in a fixed order; empty when none is.
[[nodiscard]] std::string encodePdfExport(const PdfExport& pdf);
// Nothing for text that encodePdfExport did not write, or a value out of its bounds.
[[nodiscard]] std::optional<PdfExport> decodePdfExport(std::string_view text);

}  // namespace qjbconv::engine
