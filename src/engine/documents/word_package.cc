#include "engine/documents/word_package.h"

#include <expat.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/ascii.h"
#include "engine/documents/spare_suitability.h"

namespace qjbconv::engine {
namespace {

constexpr zip_int64_t kMostParts = 10000;
constexpr std::uint64_t kMostBytes = 64u << 20;  // unpacked, all parts and nesting together
constexpr int kDeepestNesting = 3;

bool startsWithIgnoringCase(std::string_view text, std::string_view start) {
  if (text.size() < start.size()) return false;
  for (std::size_t i = 0; i < start.size(); ++i) {
    if (asciiLower(text[i]) != start[i]) return false;
  }
  return true;
}

bool containsIgnoringCase(std::string_view text, std::string_view word) {
  for (std::size_t at = 0; at + word.size() <= text.size(); ++at) {
    if (startsWithIgnoringCase(text.substr(at), word)) return true;
  }
  return false;
}

std::string_view localName(std::string_view name) {
  const auto colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Whether a reference made inside a package stays in it: a place in the document, or a
// relative path with no scheme, no escapes and no way up (ODF resolves a path that leaves
// the package against the document's own folder).
bool staysInside(std::string_view reference) {
  while (!reference.empty() && std::isspace(static_cast<unsigned char>(reference.front())))
    reference.remove_prefix(1);
  if (reference.empty() || reference.front() == '#') return true;
  if (reference.front() == '/' || reference.find_first_of(":%\\") != std::string_view::npos)
    return false;
  for (std::size_t at = 0; at <= reference.size();) {
    const auto end = std::min(reference.find('/', at), reference.size());
    const auto segment = reference.substr(at, end - at);
    if (segment.find_first_not_of(" .") == std::string_view::npos &&
        segment.find("..") != std::string_view::npos)
      return false;
    at = end + 1;
  }
  return true;
}

// Elements that draw on another file or a data source whatever their attributes say.
bool drawsOnOtherFiles(std::string_view element) {
  for (const std::string_view name :
       {"altChunk", "subDoc", "mailMerge", "attachedTemplate", "section-source", "table-source",
        "dde-source", "dde-connection-decl", "dde-connection", "connection-resource",
        "database-display", "database-next", "database-row-select", "database-row-number",
        "database-name"}) {
    if (element == name) return true;
  }
  return false;
}

// One XML part, read as it streams in.
class PartScan {
 public:
  PartScan() : parser_(XML_ParserCreate(nullptr)) {
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, onStart, onEnd);
    XML_SetCharacterDataHandler(parser_, onText);
    XML_SetStartDoctypeDeclHandler(parser_, onDoctype);
  }
  ~PartScan() { XML_ParserFree(parser_); }
  PartScan(const PartScan&) = delete;
  PartScan& operator=(const PartScan&) = delete;

  bool feed(const char* data, std::size_t size, bool last) {
    if (!refused_ && XML_Parse(parser_, data, static_cast<int>(size), last) != XML_STATUS_OK)
      refused_ = true;
    return !refused_;
  }
  [[nodiscard]] bool drawsOnlyOnItself() const {
    return !refused_ && !namesAFieldThatReadsFiles(instructions_);
  }

 private:
  static PartScan& of(void* data) { return *static_cast<PartScan*>(data); }

  void refuse() {
    refused_ = true;
    XML_StopParser(parser_, XML_FALSE);
  }

  static void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto& scan = of(data);
    const auto element = localName(name);
    if (!scan.rootSeen_) {
      scan.rootSeen_ = true;
      scan.image_ = element == "svg";  // a picture's references are never the document's
    }
    if (element == "instrText" || element == "delInstrText") ++scan.inInstruction_;
    if (element == "fldChar") scan.instructions_ += ' ';  // a field begins, or its text
    if (drawsOnOtherFiles(element)) return scan.refuse();
    std::string_view target, targetMode, type;
    for (const XML_Char** pair = attributes; pair[0] != nullptr; pair += 2) {
      const auto attribute = localName(pair[0]);
      const std::string_view value = pair[1];
      if (containsIgnoringCase(value, "file:") || value.starts_with("\\\\")) return scan.refuse();
      const bool hyperlink = element == "a" || element == "hyperlink";
      if ((attribute == "href" || attribute == "src") && !hyperlink &&
          (scan.image_ ? !value.starts_with('#') : !staysInside(value)))
        return scan.refuse();
      if (element == "OLEObject" && attribute == "Type" && startsWithIgnoringCase(value, "link"))
        return scan.refuse();
      if (element == "fldSimple" && attribute == "instr") {
        scan.instructions_ += ' ';
        for (char c : value) scan.instructions_ += asciiLower(c);
      }
      if (attribute == "Target") target = value;
      if (attribute == "TargetMode") targetMode = value;
      if (attribute == "Type") type = value;
    }
    if (element == "Relationship") {
      const bool external = startsWithIgnoringCase(targetMode, "external");
      if (external ? !type.ends_with("/hyperlink") : target.find(':') != std::string_view::npos)
        return scan.refuse();
    }
  }
  static void XMLCALL onEnd(void* data, const XML_Char* name) {
    auto& scan = of(data);
    const auto element = localName(name);
    if ((element == "instrText" || element == "delInstrText") && scan.inInstruction_ > 0)
      --scan.inInstruction_;
  }
  static void XMLCALL onText(void* data, const XML_Char* text, int length) {
    auto& scan = of(data);
    if (scan.inInstruction_ == 0) return;
    for (int i = 0; i < length; ++i) scan.instructions_ += asciiLower(text[i]);
  }
  // Entities may name files; no part of a document package declares any.
  static void XMLCALL onDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*,
                                int) {
    of(data).refuse();
  }

  XML_Parser parser_;
  bool refused_ = false;
  bool rootSeen_ = false;
  bool image_ = false;
  int inInstruction_ = 0;
  std::string instructions_;
};

// What a part is, from its first bytes.
enum class PartKind { kXml, kPackage, kCompoundFile, kOther };

PartKind kindOf(std::string_view start) {
  std::size_t at = start.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  while (at < start.size() && std::isspace(static_cast<unsigned char>(start[at]))) ++at;
  if (at < start.size() && start[at] == '<') return PartKind::kXml;
  for (const std::string_view utf16 :
       {std::string_view("\xFF\xFE", 2), std::string_view("\xFE\xFF", 2),
        std::string_view("<\0", 2), std::string_view("\0<", 2)}) {
    if (start.starts_with(utf16)) return PartKind::kXml;
  }
  if (start.starts_with(std::string_view("PK\x03\x04", 4))) return PartKind::kPackage;
  if (start.starts_with("\xD0\xCF\x11\xE0")) return PartKind::kCompoundFile;
  return PartKind::kOther;
}

struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct FileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

bool drawsOnlyOnItself(std::string_view package, std::uint64_t& budget, int depth);

// One part of a package: read within the budget and judged by what it is.
bool partDrawsOnlyOnItself(zip_t* archive, zip_uint64_t index, std::uint64_t& budget, int depth) {
  const std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(archive, index, 0));
  if (!file) return false;  // encrypted, or compressed in a way we do not read
  std::array<char, 64 * 1024> chunk{};
  std::optional<PartKind> kind;
  PartScan xml;
  std::string nested;
  for (;;) {
    const zip_int64_t got = zip_fread(file.get(), chunk.data(), chunk.size());
    if (got < 0) return false;
    const auto size = static_cast<std::uint64_t>(got);
    if (size > budget) return false;
    budget -= size;
    const std::string_view read(chunk.data(), size);
    if (!kind) kind = kindOf(read);
    switch (*kind) {
      case PartKind::kXml:
        if (!xml.feed(read.data(), read.size(), size == 0)) return false;
        break;
      case PartKind::kPackage:
        nested.append(read);
        break;
      case PartKind::kCompoundFile:
        return false;  // an object of the older formats, which may be a link
      case PartKind::kOther:
        return true;  // a picture, a font, ...
    }
    if (size == 0) break;
  }
  if (*kind == PartKind::kPackage)
    return depth < kDeepestNesting && drawsOnlyOnItself(nested, budget, depth + 1);
  return *kind != PartKind::kXml || xml.drawsOnlyOnItself();
}

bool drawsOnlyOnItself(std::string_view package, std::uint64_t& budget, int depth) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(package.data(), package.size(), 0, &error);
  if (source == nullptr) return false;
  const std::unique_ptr<zip_t, ArchiveCloser> archive(
      zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error));
  zip_error_fini(&error);
  if (!archive) {
    zip_source_free(source);
    return false;
  }
  const zip_int64_t parts = zip_get_num_entries(archive.get(), 0);
  if (parts <= 0 || parts > kMostParts) return false;
  for (zip_int64_t i = 0; i < parts; ++i) {
    if (!partDrawsOnlyOnItself(archive.get(), static_cast<zip_uint64_t>(i), budget, depth))
      return false;
  }
  return true;
}

}  // namespace

bool textPackageDrawsOnlyOnItself(std::string_view package) {
  std::uint64_t budget = kMostBytes;
  return drawsOnlyOnItself(package, budget, 1);
}

}  // namespace qjbconv::engine
