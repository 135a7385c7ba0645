#include "job/pdf_options.h"

#include <cstdlib>

#include "base/number_text.h"

namespace qjbconv::job {
namespace {

// A value is shown back as it was given, but never more than this of it in one line.
constexpr std::size_t kLongestShownValue = 40;

std::u16string shown(const std::string& value) {
  std::u16string text;
  for (const char c : value.substr(0, kLongestShownValue)) {
    const auto byte = static_cast<unsigned char>(c);
    text += byte >= 0x20 && byte < 0x7f ? static_cast<char16_t>(byte) : u'?';
  }
  if (value.size() > kLongestShownValue) text += u"\u2026";
  return text;
}

std::u16string wide(const char* text) {
  return {text, text + std::char_traits<char>::length(text)};
}

// A whole number of at most six digits, from `least` to `most`; nothing otherwise.
std::optional<std::int32_t> wholeNumber(const std::string& text, std::int32_t least,
                                        std::int32_t most) {
  if (text.empty() || text.size() > 6) return std::nullopt;
  std::int32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < least || value > most) return std::nullopt;
  return value;
}

// The highest page number a range may name: far past any document's, and no arithmetic
// on it overflows.
constexpr std::int32_t kLastPageNumber = 999999;

class Reader {
 public:
  explicit Reader(const EnvironmentLookup& lookup) : lookup_(lookup) {}

  // The setting's value, when it is set and nothing before it was refused.
  std::optional<std::string> value(const char* name) {
    if (!settings.why.empty()) return std::nullopt;
    auto text = lookup_(name);
    if (!text || text->empty()) return std::nullopt;
    settings.options.setNames.push_back(wide(name));
    name_ = name;
    return text;
  }

  void refuse(const std::string& value, const char16_t* takes) {
    settings.why = u"the setting " + wide(name_) + u"=" + shown(value) +
                   u" is not understood: it takes " + takes;
  }

  PdfSettings settings;

 private:
  const EnvironmentLookup& lookup_;
  const char* name_ = "";
};

void readPdfA(Reader& reader) {
  const auto text = reader.value("QJBCONV_PDF_A");
  if (!text) return;
  if (*text == "1b" || *text == "2b" || *text == "3b") {
    reader.settings.options.pdfAPart = (*text)[0] - '0';
  } else {
    reader.refuse(*text, u"1b, 2b or 3b");
  }
}

void readSwitch(Reader& reader, const char* name, std::optional<bool>& into) {
  const auto text = reader.value(name);
  if (!text) return;
  if (*text == "0" || *text == "1") {
    into = *text == "1";
  } else {
    reader.refuse(*text, u"0 or 1");
  }
}

void readPages(Reader& reader) {
  const auto text = reader.value("QJBCONV_PDF_PAGES");
  if (!text) return;
  const auto dash = text->find('-');
  const auto first = wholeNumber(text->substr(0, dash), 1, kLastPageNumber);
  const auto last =
      dash == std::string::npos ? first : wholeNumber(text->substr(dash + 1), 1, kLastPageNumber);
  if (!first || !last || *last < *first) {
    reader.refuse(*text, u"a page N or pages N-M, from 1, with M not below N");
    return;
  }
  reader.settings.options.firstPage = first;
  reader.settings.options.lastPage = last;
}

void readImages(Reader& reader) {
  if (const auto text = reader.value("QJBCONV_PDF_IMAGE_RESOLUTION")) {
    reader.settings.options.imageResolution = wholeNumber(*text, 10, 4800);
    if (!reader.settings.options.imageResolution)
      reader.refuse(*text, u"dots per inch, 10 to 4800");
  }
  if (const auto text = reader.value("QJBCONV_PDF_IMAGE_QUALITY")) {
    if (*text == "lossless") {
      reader.settings.options.losslessImages = true;
      return;
    }
    reader.settings.options.imageQuality = wholeNumber(*text, 1, 100);
    if (!reader.settings.options.imageQuality) reader.refuse(*text, u"1 to 100, or lossless");
  }
}

}  // namespace

std::optional<std::string> processEnvironment(const char* name) {
  const char* text = std::getenv(name);
  if (!text) return std::nullopt;
  return std::string(text);
}

PdfSettings readPdfSettings(const EnvironmentLookup& lookup) {
  Reader reader(lookup);
  readPdfA(reader);
  readSwitch(reader, "QJBCONV_PDF_TAGGED", reader.settings.options.tagged);
  readPages(reader);
  readSwitch(reader, "QJBCONV_PDF_BOOKMARKS", reader.settings.options.headingBookmarks);
  readImages(reader);
  if (!reader.settings.why.empty()) reader.settings.options = {};
  return std::move(reader.settings);
}

std::u16string pdfSettingsIgnored(const PdfOptions& options, std::int32_t code) {
  std::u16string names;
  for (const auto& name : options.setNames) names += (names.empty() ? u"" : u", ") + name;
  return u"warning: " + names + u" changes only a PDF (format code 17), not format code " +
         numberText(code) + u": ignored";
}

}  // namespace qjbconv::job
