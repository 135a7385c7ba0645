#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qjbconv::job {

// How a PDF (format code 17) is written, as the run's environment asks; what is not set
// is left as the word processor does it.
struct PdfOptions {
  std::optional<int> pdfAPart;                      // QJBCONV_PDF_A: 1, 2 or 3, conformance level B
  std::optional<bool> tagged;                       // QJBCONV_PDF_TAGGED
  std::optional<std::int32_t> firstPage, lastPage;  // QJBCONV_PDF_PAGES
  std::optional<bool> headingBookmarks;             // QJBCONV_PDF_BOOKMARKS
  std::optional<std::int32_t> imageResolution;      // QJBCONV_PDF_IMAGE_RESOLUTION, dpi
  std::optional<std::int32_t> imageQuality;         // QJBCONV_PDF_IMAGE_QUALITY, 1-100
  bool losslessImages = false;                      // QJBCONV_PDF_IMAGE_QUALITY=lossless

  // The names of the settings that are set, in the order above.
  std::vector<std::u16string> setNames;
  [[nodiscard]] bool any() const { return !setNames.empty(); }
};

// The value of an environment variable; nothing when it is unset.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;
// The run's own environment.
[[nodiscard]] std::optional<std::string> processEnvironment(const char* name);

// The PDF settings, each checked once. An empty value counts as unset. A value the run does
// not understand is a line for the caller naming the setting and what it takes (`why`).
struct PdfSettings {
  PdfOptions options;
  std::u16string why;
};
[[nodiscard]] PdfSettings readPdfSettings(const EnvironmentLookup& lookup);

// QJBCONV_PASSWORD_FILE: the file whose first line opens the input, when set.
inline constexpr char kPasswordFileSetting[] = "QJBCONV_PASSWORD_FILE";

// The warning for PDF settings given to a job whose output is not a PDF.
[[nodiscard]] std::u16string pdfSettingsIgnored(const PdfOptions& options, std::int32_t code);

}  // namespace qjbconv::job
