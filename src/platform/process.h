#pragma once

namespace qjbconv {

class Process {
 public:
  virtual ~Process() = default;

  // Ends the process at once with `status`. A host does not return; a fake does, so
  // callers return right after calling it.
  virtual void end(int status) = 0;
};

}  // namespace qjbconv
