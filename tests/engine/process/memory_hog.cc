// A stand-in for an engine that grows: takes and touches the MiB given as its argument,
// says "ready" on standard output, then waits to be killed.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
  const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 0;
  std::vector<char> memory(mib * 1024 * 1024);
  std::memset(memory.data(), 1, memory.size());
  (void)!::write(1, "ready\n", 6);
  for (;;) ::pause();
}
