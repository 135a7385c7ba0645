// qjbconv-judge: answers one question about one document, for a run of qjbconv, in a box.
// The document is standard input (a regular file or a memory file), the answer one byte
// on standard output ('1' yes, '0' no); anything else, or any end but status 0, means the
// document could not be judged. The parsers see the bytes only once the box is shut:
// nothing of the file system, no sockets, no new processes, bounded memory and time.
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "engine/documents/compound_file.h"
#include "engine/documents/password_protection.h"
#include "engine/documents/spare_suitability.h"
#include "engine/process/judge.h"
#include "engine/process/reading_box.h"

namespace {

using namespace qjbconv::engine;

// The largest document judged: what a run reads for a spare, and a generous bound on a
// document whose encryption is asked about.
constexpr std::uint64_t kLargestDocument = 256u << 20;
// What judging may hold besides the document: the parsers' bound and room to spare.
constexpr std::uint64_t kWorkingMemory = 192u << 20;

enum Status { kAnswered = 0, kMisused = 2, kCannotJudge = 3, kNoBox = 4 };

std::optional<std::uint64_t> number(const char* text) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0') return std::nullopt;
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return kMisused;
  const std::string_view question = argv[1];
  const auto milliseconds = number(argv[2]);
  const auto parent = number(argv[3]);
  if (!milliseconds || !parent ||
      (question != kSuitsASpareArgument && question != kSaysItIsPasswordProtectedArgument))
    return kMisused;
  // Ends with the run that asked, whatever way it ends.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || static_cast<std::uint64_t>(::getppid()) != *parent)
    return kCannotJudge;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(*milliseconds);

  // The document mapped, not read: its bytes are looked at only inside the box.
  const off_t size = ::lseek(STDIN_FILENO, 0, SEEK_END);
  if (size < 0 || static_cast<std::uint64_t>(size) > kLargestDocument) return kCannotJudge;
  const void* mapped = nullptr;
  if (size > 0) {
    mapped =
        ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_PRIVATE, STDIN_FILENO, 0);
    if (mapped == MAP_FAILED) return kCannotJudge;
  }
  const std::string_view document(static_cast<const char*>(mapped), static_cast<std::size_t>(size));

  prepareCompoundFiles();
  ReadingBounds bounds;
#ifndef QJBCONV_SANITIZED
  // (A sanitized build maps terabytes of shadow memory: no address-space bound fits it.)
  bounds.memoryBytes = static_cast<std::uint64_t>(size) + kWorkingMemory;
#endif
  if (!enterReadingBox(bounds)) return kNoBox;

  bool yes = false;
  if (question == kSuitsASpareArgument) {
    Judgement judgement;
    judgement.deadline = deadline;
    yes = suitsASpare(document, judgement);
  } else {
    yes = saysItIsPasswordProtected(document);
  }
  const char answer = yes ? '1' : '0';
  if (::write(STDOUT_FILENO, &answer, 1) != 1) return kCannotJudge;
  // Nothing to tidy on the way out: no exit handlers run in the box.
  ::_exit(kAnswered);
}
