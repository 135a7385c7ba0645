#pragma once

#include <cstdint>
#include <string>

namespace qjbconv::engine {

// What the engine's number for an input/output error means to a caller. The engine
// reports such an error as a 32-bit code (an ErrorCodeIOException's ErrCode): the low 8
// bits a code, 5 bits above them a class (where it went wrong: a name, the space, a read,
// a write, ...), the area of the engine above those, and above that the bits of a
// warning and of an instance's details, which do not change what it means.
struct EngineErrorMeaning {
  int failure;           // our failure number
  std::u16string cause;  // in a caller's words, never the engine's
  bool outOfSpace;       // the engine ran out of room in its own folder
};
[[nodiscard]] EngineErrorMeaning meaningOfEngineError(std::uint32_t code);

// The cause where the engine's error carries no code: "the engine could not do its part".
inline constexpr char16_t kEngineFailed[] = u"the engine failed to do the work";

}  // namespace qjbconv::engine
