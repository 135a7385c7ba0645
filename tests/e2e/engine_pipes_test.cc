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

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "e2e/converter.h"
#include "e2e/engine_support.h"
#include "e2e/spare_support.h"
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

// Where namespaces are denied (the tests' harness says so), the run says what its engine
// lacks, and the engine's pipes are private all the same.
void expectPipesPrivateAsTold(const std::string& said) {
  if (std::getenv("QJBCONV_TEST_WITHOUT_NAMESPACES") != nullptr) {
    EXPECT_NE(said.find("the engine is not isolated from the network"), std::string::npos)
        << "not run without namespaces: " << said;
  }
  EXPECT_EQ(said.find("pipes are in the shared temporary folder"), std::string::npos) << said;
}

// Plants, as another user, an empty file at each name the engine's single-instance pipe
// of `profile` would have in the shared folder; removed at the end of the scope.
class PlantedFiles {
 public:
  explicit PlantedFiles(const fs::path& profile) {
    for (const auto& file : engine::pipeFiles("/tmp", engine::instancePipeName(profile))) {
      std::ofstream{file};
      if (::chown(file.c_str(), kNobody, kNobody) == 0) files_.push_back(file);
    }
  }
  ~PlantedFiles() {
    std::error_code ignored;
    for (const auto& file : files_) fs::remove(file, ignored);
  }
  PlantedFiles(const PlantedFiles&) = delete;
  PlantedFiles& operator=(const PlantedFiles&) = delete;

  std::size_t count() const { return files_.size(); }
  // Each still there, and still the other user's.
  void expectUntouched() const {
    for (const auto& file : files_) {
      struct stat info {};
      EXPECT_EQ(::lstat(file.c_str(), &info), 0) << file;
      EXPECT_EQ(info.st_uid, kNobody) << file;
    }
  }

 private:
  std::vector<fs::path> files_;
};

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

// Another user who binds the shared folder's name of the connection pipe of the first of
// the converter's engines, as soon as its command line shows it (null when none showed one
// within a minute).
std::unique_ptr<Squatter> squatTheFirstEnginesPipe(const Converter& converter) {
  std::unique_ptr<Squatter> squatter;
  testing::eventually(
      [&] {
        for (pid_t pid : testing::processesMentioning(converter.cache().string())) {
          const std::string name = pipeNameOf(pid);
          if (name.empty()) continue;
          squatter = std::make_unique<Squatter>(engine::pipeFiles("/tmp", name)[0]);
          return true;
        }
        return false;
      },
      60s, 1ms);
  return squatter;
}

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
  const auto result = running->wait();
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  expectPipesPrivateAsTold(result.standardError);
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
  const PlantedFiles planted(profile);
  ASSERT_EQ(planted.count(), 2u);

  // Wide enough for a loaded machine to convert the big document: what is tested is who
  // answers the run, not how fast it converts.
  converter.extraEnvironment = {"QJBCONV_TIMEOUT=600"};
  const auto input = docs.write("big.rtf", bigRtf());
  const auto output = docs.path() / "big.docx";
  auto running = converter.start(input, output, "16");
  auto squatter = squatTheFirstEnginesPipe(converter);
  ASSERT_TRUE(squatter && squatter->listens());
  const auto result = running->wait();
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  expectPipesPrivateAsTold(result.standardError);
  EXPECT_TRUE(fs::exists(output));
  EXPECT_FALSE(squatter->connectedTo()) << "the run talked to another user's socket";
  planted.expectUntouched();
  squatter.reset();  // its socket is named as ours are
  converter.expectNothingLeft();
}

class WarmSparePipes : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    converter.keepWarmSpares(60);
  }
  void TearDown() override {
    EXPECT_TRUE(endKeepers(converter));
    converter.expectNothingLeft();
  }
};

// The same for a spare: another user who squats the name its engine's command line shows
// the moment it does, and plants its single-instance name, neither stops the spare nor
// gets the run that claims it.
TEST_F(WarmSparePipes, AnotherUserCanNeitherTakeNorBlockASparesPipes) {
  ASSERT_EQ(::getuid(), 0u) << "this test needs root, to act as a second user (uid " << kNobody
                            << ")";
  // The first run is cold and leaves the keeper behind, which starts the spare's engine.
  const auto first =
      converter.convert(document("sources/heading.rtf"), docs.path() / "a.odt", "23");
  ASSERT_EQ(first.exitStatus, 0) << first.standardError;
  const PlantedFiles planted(engineCache(converter) / "shared-profile");
  ASSERT_EQ(planted.count(), 2u);
  auto squatter = squatTheFirstEnginesPipe(converter);
  ASSERT_TRUE(squatter && squatter->listens());
  const auto spare = awaitSpare(converter);
  ASSERT_TRUE(spare.has_value()) << "no spare became ready";
  const auto output = docs.path() / "b.docx";
  const auto result = converter.convert(document("sources/heading.rtf"), output, "16");
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  EXPECT_TRUE(fs::exists(output));
  EXPECT_FALSE(waitingSpares(converter.shelf()).contains(*spare)) << "the spare was not claimed";
  EXPECT_FALSE(squatter->connectedTo()) << "a run or the keeper talked to another user's socket";
  planted.expectUntouched();
}

}  // namespace
}  // namespace qjbconv
