#include "engine/uno/pdf_export.h"

#include <charconv>

namespace qjbconv::engine {
namespace {

std::optional<std::int32_t> numberIn(std::string_view digits, std::int32_t least,
                                     std::int32_t most) {
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || digits[0] == '-' || error != std::errc() ||
      end != digits.data() + digits.size() || value < least || value > most)
    return std::nullopt;
  return value;
}

std::optional<bool> switchIn(std::string_view text) {
  if (text == "0") return false;
  if (text == "1") return true;
  return std::nullopt;
}

// Sets `pdf`'s field `name` from `value`; false for a name or value it does not take.
bool take(PdfExport& pdf, std::string_view name, std::string_view value) {
  if (name == "a") return (pdf.pdfAPart = numberIn(value, 1, 3)).has_value();
  if (name == "tagged") return (pdf.tagged = switchIn(value)).has_value();
  if (name == "bookmarks") return (pdf.headingBookmarks = switchIn(value)).has_value();
  if (name == "lossless") return (pdf.losslessImages = switchIn(value)).has_value();
  if (name == "quality") return (pdf.imageQuality = numberIn(value, 1, 100)).has_value();
  if (name == "dpi")
    return (pdf.maxImageResolution = numberIn(value, kLeastImageResolution, kMostImageResolution))
        .has_value();
  if (name == "pages") {
    const auto dash = value.find('-');
    if (dash == std::string_view::npos) return false;
    pdf.firstPage = numberIn(value.substr(0, dash), 1, kLastPdfPage);
    pdf.lastPage = numberIn(value.substr(dash + 1), 1, kLastPdfPage);
    return pdf.firstPage && pdf.lastPage && *pdf.firstPage <= *pdf.lastPage;
  }
  return false;
}

}  // namespace

std::string encodePdfExport(const PdfExport& pdf) {
  std::string text;
  const auto add = [&text](const char* name, const std::string& value) {
    text += std::string(name) + "=" + value + ";";
  };
  if (pdf.pdfAPart) add("a", std::to_string(*pdf.pdfAPart));
  if (pdf.tagged) add("tagged", *pdf.tagged ? "1" : "0");
  if (pdf.firstPage && pdf.lastPage)
    add("pages", std::to_string(*pdf.firstPage) + "-" + std::to_string(*pdf.lastPage));
  if (pdf.headingBookmarks) add("bookmarks", *pdf.headingBookmarks ? "1" : "0");
  if (pdf.maxImageResolution) add("dpi", std::to_string(*pdf.maxImageResolution));
  if (pdf.imageQuality) add("quality", std::to_string(*pdf.imageQuality));
  if (pdf.losslessImages) add("lossless", *pdf.losslessImages ? "1" : "0");
  return text;
}

std::optional<PdfExport> decodePdfExport(std::string_view text) {
  const std::string_view whole = text;
  PdfExport pdf;
  while (!text.empty()) {
    const auto end = text.find(';');
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view pair = text.substr(0, end);
    const auto equals = pair.find('=');
    if (equals == std::string_view::npos ||
        !take(pdf, pair.substr(0, equals), pair.substr(equals + 1)))
      return std::nullopt;
    text.remove_prefix(end + 1);
  }
  // Each once and in its order, as encodePdfExport writes them.
  if (encodePdfExport(pdf) != whole) return std::nullopt;
  return pdf;
}

}  // namespace qjbconv::engine
