// A stand-in for the judge that fails as it is told: "crash", "killed", "overrun" (never
// ends), "silent" (ends saying nothing), "chatty" (says more than an answer), "status"
// (answers, then ends with status 1), "record" (adds its question and the milliseconds it
// was given to the file "judge-stand-in.asked" beside its program, and answers yes), or a
// no with a reason: "reason" (a fine one), "control" (with a control character), "long"
// (too long), "unended" (no newline), and "yes-why" (a yes with a reason); anything else is
// answered yes. It is told by the file "judge-stand-in.does" beside its
// program, or else by its document.
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
  const auto beside = std::filesystem::path(argv[0]).parent_path();
  std::ifstream told{beside / "judge-stand-in.does"};
  std::string said((std::istreambuf_iterator<char>(told)), std::istreambuf_iterator<char>());
  if (said.empty()) {
    char bytes[16] = {};
    const ssize_t got = ::read(STDIN_FILENO, bytes, sizeof bytes - 1);
    said.assign(bytes, got > 0 ? static_cast<std::size_t>(got) : 0);
  }
  if (said == "crash") __builtin_trap();
  if (said == "killed") ::kill(::getpid(), SIGKILL);
  if (said == "overrun")
    for (;;) ::pause();
  if (said == "silent") return 0;
  if (said == "record" && argc > 2)
    std::ofstream(beside / "judge-stand-in.asked", std::ios::app)
        << argv[1] << ' ' << argv[2] << '\n';
  if (said == "chatty") return ::write(STDOUT_FILENO, "1\n1", 3) == 3 ? 0 : 1;
  const std::string reasons[][2] = {{"reason", "0a reason of its own\n"},
                                    {"control", "0bad\x01 reason\n"},
                                    {"long", "0" + std::string(161, 'x') + "\n"},
                                    {"unended", "0no newline"},
                                    {"yes-why", "1a reason\n"}};
  for (const auto& [asked, answer] : reasons) {
    if (said == asked)
      return ::write(STDOUT_FILENO, answer.data(), answer.size()) ==
                     static_cast<ssize_t>(answer.size())
                 ? 0
                 : 1;
  }
  if (::write(STDOUT_FILENO, "1", 1) != 1) return 1;
  return said == "status" ? 1 : 0;
}
