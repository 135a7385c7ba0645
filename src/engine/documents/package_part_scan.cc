#include "engine/documents/package_part_scan.h"

#include <expat.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "base/ascii.h"

namespace qjbconv::engine {
namespace {

constexpr std::size_t kLongestRelationshipId = 255;
constexpr char kRelationshipLeadsOutside[] =
    "a relationship leads outside the package, not as a hyperlink or a template";
constexpr std::size_t kMostRelationshipsNoted = 100000;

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

// Names are read with their namespaces, as "namespace|local".
constexpr XML_Char kNamespaceSeparator = '|';

std::string_view localName(std::string_view name) {
  const auto separator = name.rfind(kNamespaceSeparator);
  return separator == std::string_view::npos ? name : name.substr(separator + 1);
}

// Whether an attribute names a relationship of its part (r:id, r:embed, r:link, ...).
bool namesARelationship(std::string_view attribute) {
  for (const std::string_view space :
       {"http://schemas.openxmlformats.org/officeDocument/2006/relationships|",
        "http://purl.oclc.org/ooxml/officeDocument/relationships|"}) {
    if (attribute.starts_with(space)) return true;
  }
  return false;
}

// Elements that only name what their relationship points at, which the engine never reads:
// hyperlinks, and the template a document was made from (the engine never opens it, nor
// even looks for it).
bool onlyNamesItsTarget(std::string_view element) {
  return element == "hyperlink" || element == "hlinkClick" || element == "hlinkHover" ||
         element == "hlinkMouseOver" || element == "attachedTemplate";
}

// The types of relationship that may lead outside the package, for the elements above.
bool mayLeadOutside(std::string_view type) {
  return type.ends_with("/hyperlink") || type.ends_with("/attachedTemplate");
}

// The part whose relationships a relationships part ("word/_rels/document.xml.rels")
// holds ("word/document.xml"); "" for the package's own.
std::string sourceOf(std::string_view relationshipsPart) {
  const auto slash = relationshipsPart.rfind('/');
  const auto folder =
      slash == std::string_view::npos ? std::string_view() : relationshipsPart.substr(0, slash);
  std::string_view name = relationshipsPart.substr(slash == std::string_view::npos ? 0 : slash + 1);
  if (!name.ends_with(".rels") || !(folder == "_rels" || folder.ends_with("/_rels"))) return {};
  name.remove_suffix(5);
  const auto parent = folder.substr(0, folder.size() - 5);
  return std::string(parent) + std::string(name);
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
       {"altChunk", "subDoc", "mailMerge", "section-source", "table-source", "dde-source",
        "dde-connection-decl", "dde-connection", "connection-resource", "database-display",
        "database-next", "database-row-select", "database-row-number", "database-name"}) {
    if (element == name) return true;
  }
  return false;
}

// What the parsers of this thread hold: each judgement's parsers together stay within
// kMostParserMemory, and a parser that would need more fails (the part is not judged).
thread_local std::uint64_t heldByParsers = 0;
constexpr std::size_t kBlockHeader = alignof(std::max_align_t);

std::size_t sizeOf(void* memory) {
  std::size_t size = 0;
  std::memcpy(&size, static_cast<unsigned char*>(memory) - kBlockHeader, sizeof size);
  return size;
}

void* rememberSize(void* block, std::size_t size) {
  if (block == nullptr) return nullptr;
  std::memcpy(block, &size, sizeof size);
  return static_cast<unsigned char*>(block) + kBlockHeader;
}

void* XMLCALL countedMalloc(std::size_t size) {
  if (size > kMostParserMemory - heldByParsers) return nullptr;
  void* memory = rememberSize(std::malloc(size + kBlockHeader), size);
  if (memory != nullptr) heldByParsers += size;
  return memory;
}

void XMLCALL countedFree(void* memory) {
  if (memory == nullptr) return;
  heldByParsers -= sizeOf(memory);
  std::free(static_cast<unsigned char*>(memory) - kBlockHeader);
}

void* XMLCALL countedRealloc(void* memory, std::size_t size) {
  if (memory == nullptr) return countedMalloc(size);
  const std::size_t old = sizeOf(memory);
  if (size > old && size - old > kMostParserMemory - heldByParsers) return nullptr;
  void* moved = rememberSize(
      std::realloc(static_cast<unsigned char*>(memory) - kBlockHeader, size + kBlockHeader), size);
  if (moved != nullptr) heldByParsers = heldByParsers - old + size;
  return moved;
}

const XML_Memory_Handling_Suite kCountedMemory{countedMalloc, countedRealloc, countedFree};

}  // namespace

// The parser of one XML part and what it has seen.
class PartScan::Xml {
 public:
  Xml(Judgement& judgement, std::string name, RelationshipUse& relationships)
      : judgement_(judgement),
        name_(std::move(name)),
        relationships_(relationships),
        parser_(XML_ParserCreate_MM(nullptr, &kCountedMemory, &kNamespaceSeparator)) {
    if (parser_ == nullptr) {
      refused_ = true;
      return;
    }
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, onStart, onEnd);
    XML_SetCharacterDataHandler(parser_, onText);
    XML_SetStartDoctypeDeclHandler(parser_, onDoctype);
  }
  ~Xml() {
    if (parser_ != nullptr) XML_ParserFree(parser_);
  }
  Xml(const Xml&) = delete;
  Xml& operator=(const Xml&) = delete;

  bool feed(const char* data, std::size_t size, bool last) {
    judgement_.bytesLookedAt += size;
    if (!refused_ && XML_Parse(parser_, data, static_cast<int>(size), last) != XML_STATUS_OK)
      refused_ = true;
    return !refused_;
  }
  [[nodiscard]] bool drawsOnlyOnItself() const {
    return !refused_ && !namesAFieldThatReadsFilesOrItsPlace(instructions_);
  }

 private:
  static Xml& of(void* data) { return *static_cast<Xml*>(data); }

  void refuse() {
    refused_ = true;
    XML_StopParser(parser_, XML_FALSE);
  }

  static void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto& scan = of(data);
    if (!scan.start(localName(name), attributes)) scan.refuse();
  }

  // What a relationship element says of itself.
  struct RelationshipSeen {
    std::string_view target, targetMode, type, id;
  };

  // Whether an element and its attributes keep the document to itself.
  bool start(std::string_view element, const XML_Char** attributes) {
    if (!enter(element)) return false;
    if (drawsOnOtherFiles(element))
      return cold(judgement_, "an element draws on another file or a data source");
    if (element == "file-name" && !showsTheFileNameOnly(attributes))
      return cold(judgement_, "a file-name field shows the document's folder");
    RelationshipSeen relationship;
    for (const XML_Char** pair = attributes; pair[0] != nullptr; pair += 2) {
      if (!attributeStaysInside(element, pair[0], pair[1], relationship)) return false;
    }
    return element != "Relationship" || relationshipStaysInside(relationship);
  }

  // Counts the element's depth and notes where fields begin; false past the deepest.
  bool enter(std::string_view element) {
    // Each open element costs the parser memory; no real part nests anywhere near this.
    if (++depth_ > kDeepestElement) return cold(judgement_, "a part's elements nest too deep");
    judgement_.deepestNesting = std::max(judgement_.deepestNesting, depth_);
    if (!rootSeen_) {
      rootSeen_ = true;
      image_ = element == "svg";  // a picture's references are never the document's
    }
    if (element == "instrText" || element == "delInstrText") ++inInstruction_;
    if (element == "fldChar") instructions_ += ' ';  // a field begins, or its text
    return true;
  }

  // The document's file name alone is the same on a spare; its folder is not (and a file
  // name shows the whole path unless it says otherwise).
  static bool showsTheFileNameOnly(const XML_Char** attributes) {
    bool nameOnly = false;
    for (const XML_Char** pair = attributes; pair[0] != nullptr; pair += 2) {
      const std::string_view value = pair[1];
      if (localName(pair[0]) == "display")
        nameOnly = value == "name" || value == "name-and-extension";
    }
    return nameOnly;
  }

  // Whether one attribute keeps the document to itself; what a relationship says of
  // itself is noted in `relationship`.
  bool attributeStaysInside(std::string_view element, const XML_Char* name, std::string_view value,
                            RelationshipSeen& relationship) {
    const auto attribute = localName(name);
    if ((namesARelationship(name) && !onlyNamesItsTarget(element)) ||
        (element == "Relationship" && attribute == "Id")) {
      // Real packages have a few hundred, of a few characters each.
      if (value.size() > kLongestRelationshipId || ++relationships_.noted > kMostRelationshipsNoted)
        return cold(judgement_, "too many or too long relationship names");
      if (element != "Relationship") relationships_.usedNotAsLink[name_].emplace(value);
    }
    // A relationship's target is judged with its type and mode (a hyperlink or a template
    // may name a file, which the engine never opens).
    const bool target = element == "Relationship" && attribute == "Target";
    if (!target && (containsIgnoringCase(value, "file:") || value.starts_with("\\\\")))
      return cold(judgement_, "an attribute names a file or a share");
    const bool hyperlink = element == "a" || element == "hyperlink";
    if ((attribute == "href" || attribute == "src") && !hyperlink &&
        (image_ ? !value.starts_with('#') : !staysInside(value)))
      return cold(judgement_, "a reference leads out of the package");
    if (element == "OLEObject" && attribute == "Type" && startsWithIgnoringCase(value, "link"))
      return cold(judgement_, "an object is linked to a file");
    if (element == "fldSimple" && attribute == "instr") {
      if (instructions_.size() + value.size() >= kLongestInstruction)
        return cold(judgement_, kInstructionTooLong);
      instructions_ += ' ';
      for (char c : value) instructions_ += asciiLower(c);
    }
    if (attribute == "Target") relationship.target = value;
    if (attribute == "TargetMode") relationship.targetMode = value;
    if (attribute == "Type") relationship.type = value;
    if (attribute == "Id") relationship.id = value;
    return true;
  }

  // A relationship leads outside only as a hyperlink or a template, inside only to a part.
  bool relationshipStaysInside(const RelationshipSeen& relationship) {
    const bool external = startsWithIgnoringCase(relationship.targetMode, "external");
    if (external ? !mayLeadOutside(relationship.type)
                 : relationship.target.find(':') != std::string_view::npos ||
                       relationship.target.starts_with("\\\\"))
      return cold(judgement_, kRelationshipLeadsOutside);
    if (external) relationships_.outside[sourceOf(name_)].emplace(relationship.id);
    return true;
  }

  static void XMLCALL onEnd(void* data, const XML_Char* name) {
    auto& scan = of(data);
    const auto element = localName(name);
    --scan.depth_;
    if ((element == "instrText" || element == "delInstrText") && scan.inInstruction_ > 0)
      --scan.inInstruction_;
  }
  static void XMLCALL onText(void* data, const XML_Char* text, int length) {
    auto& scan = of(data);
    if (scan.inInstruction_ == 0) return;
    if (scan.instructions_.size() + static_cast<std::size_t>(length) > kLongestInstruction) {
      cold(scan.judgement_, kInstructionTooLong);
      return scan.refuse();
    }
    for (int i = 0; i < length; ++i) scan.instructions_ += asciiLower(text[i]);
  }
  // Entities may name files: a part may name its type's definition (OpenOffice's parts
  // do, which neither the engine nor this parser reads) but declare nothing of its own.
  static void XMLCALL onDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*,
                                int hasInternalSubset) {
    if (hasInternalSubset == 0) return;
    cold(of(data).judgement_, "a part declares a document type");
    of(data).refuse();
  }

  Judgement& judgement_;
  std::string name_;
  RelationshipUse& relationships_;
  XML_Parser parser_;
  int depth_ = 0;
  bool refused_ = false;
  bool rootSeen_ = false;
  bool image_ = false;
  int inInstruction_ = 0;
  std::string instructions_;
};

PartScan::PartScan(Judgement& judgement, std::string name, RelationshipUse& relationships)
    : xml_(std::make_unique<Xml>(judgement, std::move(name), relationships)) {}

PartScan::~PartScan() = default;

bool PartScan::feed(const char* data, std::size_t size, bool last) {
  return xml_->feed(data, size, last);
}

bool PartScan::drawsOnlyOnItself() const {
  return xml_->drawsOnlyOnItself();
}

}  // namespace qjbconv::engine
