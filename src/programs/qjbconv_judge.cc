// qjbconv-judge and qjbconv-judge-packages: answer one question about one document, for a
// run of qjbconv, in a box. The document is standard input (a regular file or a memory
// file), the answer one byte on standard output ('1' yes, '0' no; a no to "suits-a-spare"
// followed by why, to a newline, for the run's account); anything else, or any end but
// status 0, means the document could not be judged. The parsers see the bytes
// only once the box is shut: nothing of the file system, no sockets, no new processes,
// bounded memory and time.
//
// qjbconv-judge reads RTF, and answers for anything that is neither a package (ZIP) nor a
// compound file; for those two, told by their signature alone, it becomes
// qjbconv-judge-packages (built from this file with QJBCONV_JUDGE_OF_PACKAGES), which
// reads every format. Only that one loads the libraries of packages and compound files,
// whose loading costs a judge's start more than its whole judgement of a small RTF.
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "engine/documents/document_kind.h"
#include "engine/documents/rtf_document.h"
#include "engine/process/judge.h"
#include "engine/process/reading_box.h"
#include "posix/running_program.h"
#ifdef QJBCONV_JUDGE_OF_PACKAGES
#include "engine/documents/compound_file.h"
#include "engine/documents/password_protection.h"
#include "engine/documents/spare_suitability.h"
#endif

namespace {

using namespace qjbconv::engine;

// The largest document judged: what a run reads for a spare, and a generous bound on a
// document whose encryption is asked about.
constexpr std::uint64_t kLargestDocument = 256u << 20;

enum Status { kAnswered = 0, kMisused = 2, kCannotJudge = 3, kNoBox = 4 };

std::optional<std::uint64_t> number(const char* text) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0') return std::nullopt;
  return value;
}

#ifndef QJBCONV_JUDGE_OF_PACKAGES
// Becomes the judge of every format, beside this program, with the same question, the
// same document and the same parent; returns only when it cannot.
void becomeJudgeOfPackages(char** argv) {
  auto program = qjbconv::posix::programBeside(kJudgeOfPackagesProgram);
  if (!program) return;
  argv[0] = program->data();
  char* noEnvironment[] = {nullptr};
  ::execve(program->c_str(), argv, noEnvironment);
}
#endif

bool answer(std::string_view question, std::string_view document, Judgement& judgement) {
  const bool suits = question != kSaysItIsPasswordProtectedArgument;
#ifdef QJBCONV_JUDGE_OF_PACKAGES
  if (suits) return suitsASpare(document, judgement);
  return saysItIsPasswordProtected(document);
#else
  // Neither a package nor a compound file: only an RTF may suit a spare, and nothing here
  // is a document encrypted whole.
  if (suits) {
    if (kindOf(document) != DocumentKind::kRtf)
      return cold(judgement, "not a document of its kinds");
    return rtfDrawsOnlyOnItself(document, judgement);
  }
  return false;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return kMisused;
  // Its box allows no file size: a write that should never happen fails, it does not kill.
  // (SIGXCPU keeps its default: the box's processor time ends a judge that overruns.)
  ::signal(SIGXFSZ, SIG_IGN);
  const std::string_view question = argv[1];
  const auto milliseconds = number(argv[2]);
  const auto parent = number(argv[3]);
  if (!milliseconds || !parent ||
      (question != kSuitsASpareArgument && question != kSaysItIsPasswordProtectedArgument))
    return kMisused;
  // Ends with the run that asked, whatever way it ends (kept across the exec below).
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || static_cast<std::uint64_t>(::getppid()) != *parent)
    return kCannotJudge;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(*milliseconds);

  // The document mapped, not read: its bytes are looked at only inside the box, but for
  // the signature that says which judge reads it.
  const off_t size = ::lseek(STDIN_FILENO, 0, SEEK_END);
  if (size < 0 || static_cast<std::uint64_t>(size) > kLargestDocument) return kCannotJudge;
  const void* mapped = nullptr;
  if (size > 0) {
    mapped =
        ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_PRIVATE, STDIN_FILENO, 0);
    if (mapped == MAP_FAILED) return kCannotJudge;
  }
  const std::string_view document(static_cast<const char*>(mapped), static_cast<std::size_t>(size));
#ifdef QJBCONV_JUDGE_OF_PACKAGES
  prepareCompoundFiles();
#else
  const std::string_view signature = document.substr(0, 8);
  if (signature.starts_with(std::string_view("PK\x03\x04", 4)) || startsAsCompoundFile(signature)) {
    becomeJudgeOfPackages(argv);
    return kCannotJudge;
  }
#endif

  ReadingBounds bounds;
#ifndef QJBCONV_SANITIZED
  // (A sanitized build maps terabytes of shadow memory: no address-space bound fits it.)
  // What judging may hold besides the document: the parsers' bound and room to spare.
  constexpr std::uint64_t kWorkingMemory = 192u << 20;
  bounds.memoryBytes = static_cast<std::uint64_t>(size) + kWorkingMemory;
#endif
  if (!enterReadingBox(bounds)) return kNoBox;

  Judgement judgement;
  judgement.deadline = deadline;
  const bool yes = answer(question, document, judgement);
  std::string said(1, yes ? '1' : '0');
  if (!yes && question == kSuitsASpareArgument)
    said += std::string(judgement.coldBecause != nullptr ? judgement.coldBecause : "")
                .substr(0, kLongestColdReason) +
            "\n";
  if (::write(STDOUT_FILENO, said.data(), said.size()) != static_cast<ssize_t>(said.size()))
    return kCannotJudge;
  // Nothing to tidy on the way out: no exit handlers run in the box.
  ::_exit(kAnswered);
}
