#pragma once

// The XML parts of a text document package, read as they stream in: what they link to,
// what they name by path, and the fields they hold.
#include <cstddef>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "engine/documents/spare_suitability.h"

namespace qjbconv::engine {

// What a package's relationships point outside it, and what its parts use them for: an
// outside target may only be what hyperlinks lead to (or the template a document names),
// whatever type the relationship declares. Per part, as each part numbers its own.
struct RelationshipUse {
  std::map<std::string, std::set<std::string>> outside;        // by the part they belong to
  std::map<std::string, std::set<std::string>> usedNotAsLink;  // by the part that uses them
  std::size_t noted = 0;

  [[nodiscard]] bool onlyLinksLeadOutside() const {
    for (const auto& [part, ids] : outside) {
      const auto used = usedNotAsLink.find(part);
      if (used == usedNotAsLink.end()) continue;
      for (const auto& id : ids) {
        if (used->second.count(id)) return false;
      }
    }
    return true;
  }
};

// One XML part, read as it streams in, with the parsers of this thread held to a bound
// of memory together: a parser that would need more fails (the part is not judged).
class PartScan {
 public:
  PartScan(Judgement& judgement, std::string name, RelationshipUse& relationships);
  ~PartScan();
  PartScan(const PartScan&) = delete;
  PartScan& operator=(const PartScan&) = delete;

  // The next `size` bytes of the part, `last` with its end; false once the part is refused
  // (not XML the parser reads, or a scan that said why it refuses it).
  bool feed(const char* data, std::size_t size, bool last);
  // Once the part is read whole: whether it draws only on its own package.
  [[nodiscard]] bool drawsOnlyOnItself() const;

 private:
  class Xml;
  std::unique_ptr<Xml> xml_;
};

}  // namespace qjbconv::engine
