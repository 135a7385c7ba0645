// The pipes a run reaches its engine through: made where only the run's user can reach
// them, so that another user can neither take their names nor block them, and answered by
// the engine alone.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "e2e/converter.h"
#include "e2e/engine_support.h"
#include "engine/uno/pipe_names.h"
#include "support/unix_socket.h"

namespace qjbconv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr uid_t kNobody = 65534;

// The pipes of this user's engines in the shared temporary folder.
std::vector<fs::path> sharedPipesNaming(const std::string& text) {
  std::vector<fs::path> pipes;
  for (const auto& entry : fs::directory_iterator(engine::kSharedPipeFolder)) {
    const auto name = entry.path().filename().string();
    if (name.starts_with("OSL_PIPE_") && name.find(text) != std::string::npos)
      pipes.push_back(entry.path());
  }
  return pipes;
}

// The connection pipe's name in an engine's command line.
std::string pipeNameOf(pid_t engine) {
  const std::string commandLine = testing::readAll("/proc/" + std::to_string(engine) + "/cmdline");
  const std::string option = "--accept=pipe,name=";
  const auto at = commandLine.find(option);
  if (at == std::string::npos) return {};
  const auto from = at + option.size();
  return commandLine.substr(from, commandLine.find(';', from) - from);
}

// Another user's process listening on `socketFile`, which never answers; it tells whether
// anybody connected.
class Squatter {
 public:
  explicit Squatter(const fs::path& socketFile) : file_(socketFile) {
    if (::pipe(report_) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
      const int listener = testing::bindUnixSocket(socketFile.string(), SOCK_STREAM);
      if (listener < 0) ::_exit(3);
      (void)!::write(report_[1], "l", 1);
      if (::accept(listener, nullptr, nullptr) >= 0) (void)!::write(report_[1], "c", 1);
      ::pause();
      ::_exit(0);
    }
    ::close(report_[1]);
  }
  ~Squatter() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(report_[0]);
    std::error_code ignored;
    fs::remove(file_, ignored);
  }
  Squatter(const Squatter&) = delete;
  Squatter& operator=(const Squatter&) = delete;

  // Whether it listens: before a run's engine would, or never.
  bool listens() { return next() == 'l'; }
  // Whether anybody connected to it so far.
  bool connectedTo() {
    pollfd told{report_[0], POLLIN, 0};
    return ::poll(&told, 1, 0) == 1 && next() == 'c';
  }

 private:
  char next() {
    char got = 0;
    return ::read(report_[0], &got, 1) == 1 ? got : 0;
  }
  fs::path file_;
  int report_[2] = {-1, -1};
  pid_t pid_ = -1;
};

TEST_F(EngineTest, TheEnginesPipesArePrivateWhateverTheCallersUmask) {
  const auto input = docs.write("big.rtf", bigRtf());
  const mode_t callers = ::umask(0);
  auto running = converter.start(input, docs.path() / "big.docx", "16");
  ::umask(callers);
  const auto engines = enginesOf(converter);
  ASSERT_FALSE(engines.empty());
  const std::string name = pipeNameOf(engines.front());
  ASSERT_FALSE(name.empty());
  std::vector<fs::path> pipes;
  ASSERT_TRUE(testing::eventually([&] {
    pipes = pipesIn(converter.temp());
    return pipes.size() == 2;  // the connection's and the engine's single-instance pipe
  })) << pipes.size();
  for (const auto& pipe : pipes) {
    struct stat info {};
    ASSERT_EQ(::lstat(pipe.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 077, 0u) << pipe << " mode " << std::oct << (info.st_mode & 0777);
    // The folder that holds it: the engine's own, nobody else's to enter.
    ASSERT_EQ(::lstat(pipe.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 077, 0u) << pipe.parent_path();
  }
  EXPECT_TRUE(sharedPipesNaming(name).empty());
  EXPECT_EQ(running->wait().exitStatus, 0);
  // The output gets the mode a new file of the caller gets (here: umask 000).
  struct stat info {};
  ASSERT_EQ(::stat((docs.path() / "big.docx").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0666u);
  converter.expectNothingLeft();
}

// Another user can work out the name of the engine's single-instance pipe (from where its
// profile is) and read its connection pipe's name in its command line: the run neither
// uses nor talks to what that user puts under those names in the shared folder.
TEST_F(EngineTest, AnotherUserCanNeitherTakeNorBlockTheEnginesPipes) {
  ASSERT_EQ(::getuid(), 0u) << "this test needs root, to act as a second user (uid " << kNobody
                            << ")";
  ASSERT_EQ(
      converter.convert(document("sources/heading.rtf"), docs.path() / "a.odt", "23").exitStatus,
      0);
  const fs::path profile = engineCache(converter) / "shared-profile";
  ASSERT_TRUE(fs::is_directory(profile)) << profile;
  std::vector<fs::path> planted;
  for (const auto& file : engine::pipeFiles("/tmp", engine::instancePipeName(profile))) {
    std::ofstream{file};
    ASSERT_EQ(::chown(file.c_str(), kNobody, kNobody), 0) << file;
    planted.push_back(file);
  }
  struct RemovePlanted {
    std::vector<fs::path>& files;
    ~RemovePlanted() {
      for (const auto& file : files) fs::remove(file);
    }
  } removePlanted{planted};

  converter.extraEnvironment = {"QJBCONV_TIMEOUT=60"};
  const auto input = docs.write("big.rtf", bigRtf());
  const auto output = docs.path() / "big.docx";
  auto running = converter.start(input, output, "16");
  // Bound as soon as the engine's command line shows the name.
  std::unique_ptr<Squatter> squatter;
  ASSERT_TRUE(testing::eventually(
      [&] {
        for (pid_t pid : testing::processesMentioning(converter.cache().string())) {
          const std::string name = pipeNameOf(pid);
          if (name.empty()) continue;
          squatter = std::make_unique<Squatter>(engine::pipeFiles("/tmp", name)[0]);
          return true;
        }
        return false;
      },
      60s, 1ms));
  ASSERT_TRUE(squatter->listens());
  const auto result = running->wait();
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  EXPECT_TRUE(fs::exists(output));
  EXPECT_FALSE(squatter->connectedTo()) << "the run talked to another user's socket";
  for (const auto& file : planted) {
    struct stat info {};
    EXPECT_EQ(::lstat(file.c_str(), &info), 0) << file;
    EXPECT_EQ(info.st_uid, kNobody) << file;
  }
  squatter.reset();
  converter.expectNothingLeft();
}

}  // namespace
}  // namespace qjbconv
