#include "engine/documents/embedded_objects.h"

#include <cstdint>

#include "engine/documents/word_binary.h"

namespace qjbconv::engine {
namespace {

// The "\1Ole" stream of an object: a version, then its flags, of which the first says the
// object is a link to a file rather than held in the document.
constexpr char kOleStream[] = "\x01Ole";
constexpr std::size_t kFlagsAt = 4;
constexpr std::uint32_t kLinkedObject = 0x1;

bool drawsOnlyOnItself(const CompoundFile& object, int depth, Judgement& judgement) {
  if (depth > kDeepestObject) return cold(judgement, "objects nest too deep");
  if (object.entriesNamed(kOleStream) > 1)
    return cold(judgement, "two of its streams share a name");
  if (const auto ole = object.stream(kOleStream, kFlagsAt + 4)) {
    const StreamBytes header(*ole);
    judgement.bytesLookedAt += ole->size();
    if (header.holds(kFlagsAt, 4) && (header.u32(kFlagsAt) & kLinkedObject) != 0)
      return cold(judgement, "an object is linked to a file");
  }
  for (const auto& inner : object.storages()) {
    if (!drawsOnlyOnItself(inner, depth + 1, judgement)) return false;
  }
  return true;
}

}  // namespace

bool objectDrawsOnlyOnItself(const CompoundFile& object, Judgement& judgement) {
  return drawsOnlyOnItself(object, 1, judgement);
}

bool objectsDrawOnlyOnThemselves(const std::vector<CompoundFile>& objects, Judgement& judgement) {
  for (const auto& object : objects) {
    if (!objectDrawsOnlyOnItself(object, judgement)) return false;
  }
  return true;
}

}  // namespace qjbconv::engine
