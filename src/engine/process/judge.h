#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace qjbconv::engine {

// What our own code asks of a caller's document's bytes. Each question is answered by a
// short-lived judge of its own (the program qjbconv-judge, which becomes
// qjbconv-judge-packages for packages and compound files), shut into a box as it starts
// (see reading_box.h): it gets the document as a descriptor and nothing else, and answers
// over a pipe: one byte ('1' yes, '0' no), and after a no to kSuitsASpare why the
// document converts cold, where its judgement says, to a newline (at most
// kLongestColdReason printable ASCII characters).
enum class Question {
  kSuitsASpare,                // warm: it draws nothing from other files
  kSaysItIsPasswordProtected,  // its bytes say a password encrypts it
};

// The judge's program: qjbconv-judge beside this process's own program.
[[nodiscard]] std::filesystem::path judgeProgram();

// The answer of `program` to `question` about the document `document` (a descriptor
// open for reading, a regular file or a memory file, read from its start). Nothing when it
// could not judge: it could not be started, ended by a signal or with a status but 0,
// said anything but one answer, or had not answered and ended by `deadline` (it is then
// killed). Never more than one child at a time, always reaped before this returns. After a
// no, `coldBecause` (when given) holds the judge's reason, empty where it named none; its
// words are the judge's, which it may have been made to choose, so they are only shown.
[[nodiscard]] std::optional<bool> askJudge(const std::filesystem::path& program, Question question,
                                           int document,
                                           std::chrono::steady_clock::time_point deadline,
                                           std::string* coldBecause = nullptr);

// The same for the regular file at `path`, opened once here; nothing for anything else.
[[nodiscard]] std::optional<bool> askJudgeAboutFile(const std::filesystem::path& program,
                                                    Question question,
                                                    const std::filesystem::path& path,
                                                    std::chrono::steady_clock::time_point deadline);

// The judge of packages and compound files, beside the judge, which it becomes for those.
inline constexpr char kJudgeOfPackagesProgram[] = "qjbconv-judge-packages";

// How the question is put to the judge's program, on its command line.
inline constexpr char kSuitsASpareArgument[] = "suits-a-spare";
inline constexpr char kSaysItIsPasswordProtectedArgument[] = "says-password-protected";
// The longest reason a judge gives for a document that converts cold.
inline constexpr std::size_t kLongestColdReason = 160;

}  // namespace qjbconv::engine
