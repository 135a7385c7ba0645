#pragma once

#include <chrono>
#include <cstdint>

namespace qjbconv::engine {

// What a process that reads a hostile document's bytes, and nothing else, is held to.
struct ReadingBounds {
  std::uint64_t memoryBytes = 0;  // its address space; 0 leaves it unbounded
  std::chrono::seconds processorTime{4};
};

// Shuts the calling process, single-threaded, into a box for reading bytes it already
// holds or is handed on a descriptor: no new privileges, no file system at all where the
// kernel has Landlock (and no TCP, no abstract sockets, no signals out where it can), and
// a seccomp filter that lets through only what reading, allocating and answering take
// (read, write, memory, time, ending); every other call (opening a file, a socket,
// starting or tracing a process) fails with EPERM. Nothing is written or made; the
// processor time and memory are bounded. False when the filter cannot be installed:
// nothing may be read then.
[[nodiscard]] bool enterReadingBox(const ReadingBounds& bounds) noexcept;

}  // namespace qjbconv::engine
