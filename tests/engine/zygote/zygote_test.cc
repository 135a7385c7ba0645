// The zygote's link, its children as spares, and the keeper's way back to engines of its
// own, against a stand-in zygote (stand_in_zygote.cc): no LibreOffice needed.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/process/limits.h"
#include "engine/shelf/frames.h"
#include "engine/zygote/zygote_spare.h"
#include "posix/spawn.h"
#include "support/eventually.h"
#include "support/temp_folder.h"

namespace qjbconv::engine {
namespace {

namespace fs = std::filesystem;
using posix::UniqueFd;
using testing::eventually;

constexpr auto kLongEnough = std::chrono::seconds(120);

// A stand-in zygote of `behaviour`, started as the keeper starts one: its control socket
// as descriptor 3, nothing else of ours.
class StandInZygote {
 public:
  StandInZygote(const fs::path& scratchRoot, const std::string& behaviour) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) throw std::bad_alloc();
    UniqueFd ours(pair[0]), theirs(pair[1]);
    std::string program = QJBCONV_STAND_IN_ZYGOTE, root = scratchRoot.string();
    char* arguments[] = {program.data(), root.data(), const_cast<char*>(behaviour.c_str()),
                         nullptr};
    char* environment[] = {nullptr};
    posix::SpawnSetUp setUp;
    setUp.open(0, "/dev/null", O_RDONLY).duplicate(theirs.get(), 3).closeFrom(4);
    pid_ = posix::spawn(program, arguments, environment, setUp);
    link_ = std::make_unique<ZygoteLink>(
        std::move(ours), UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0))));
  }
  ~StandInZygote() {
    link_.reset();
    (void)::kill(pid_, SIGKILL);
    (void)::waitpid(pid_, nullptr, 0);
  }
  std::unique_ptr<ZygoteLink>& link() { return link_; }
  // Whether it ended, reaped then.
  bool ended() { return ::waitpid(pid_, nullptr, WNOHANG) == pid_; }

 private:
  pid_t pid_ = -1;
  std::unique_ptr<ZygoteLink> link_;
};

bool gone(pid_t pid) {
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

std::string nextWord(int channel) {
  Frame frame;
  if (receiveFrame(channel, std::chrono::steady_clock::now() + kLongEnough, frame) !=
      FrameWait::kReceived)
    return "(nothing)";
  return frame.text;
}

ZygoteChild forkWithin(ZygoteLink& link) {
  return link.fork(std::chrono::steady_clock::now() + kLongEnough);
}

TEST(ZygoteTest, AChildHoldsItsChannelAloneOfTheZygotesDescriptorsAndKnowsItsWord) {
  testing::TempFolder scratch;
  StandInZygote zygote(scratch.path(), "serve");
  const auto child = zygote.link()->fork(std::chrono::steady_clock::now() + kLongEnough, "16,17");
  EXPECT_GT(child.pid, 0);
  EXPECT_EQ(nextWord(child.channel.get()), "ready");
  ASSERT_TRUE(sendFrame(child.channel.get(), "descriptors"));
  EXPECT_EQ(nextWord(child.channel.get()), "0 1 2 3");
  ASSERT_TRUE(sendFrame(child.channel.get(), "word"));
  EXPECT_EQ(nextWord(child.channel.get()), "16,17");
}

TEST(ZygoteTest, AChildsWarmUpAndRequestsGoThroughItsSpare) {
  testing::TempFolder scratch;
  StandInZygote zygote(scratch.path(), "serve");
  ZygoteSpare spare(forkWithin(*zygote.link()), EngineLimits{}, "details");
  EXPECT_EQ(spare.details(), "details");
  EXPECT_TRUE(spare.warmUpStep([] { return false; }));
  EXPECT_FALSE(spare.warmedUp());
  EXPECT_FALSE(spare.warmUpStep([] { return true; }));  // a run waits: no step taken
  EXPECT_TRUE(spare.warmUpStep([] { return false; }));
  EXPECT_TRUE(spare.warmedUp());
  spare.claimed();
  ServedRequest open;
  open.name = "in.rtf";
  open.original = "/documents/in.rtf";
  const UniqueFd document(::memfd_create("document", MFD_CLOEXEC));
  EXPECT_FALSE(spare.serve(open, document.get()).failure.has_value());
  const auto refused = spare.serve(open, -1).failure;  // the descriptor is what it missed
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->number(), failures::kInvalidCall);
}

// A child that does not answer a run's request within the run's time limit, counted from
// the claim, is ended, and the run told so as its own engine would tell it.
TEST(ZygoteTest, AChildPastTheTimeLimitOfItsClaimIsEndedAndSaysSo) {
  testing::TempFolder scratch;
  StandInZygote zygote(scratch.path(), "serve");
  EngineLimits limits;
  limits.time = std::chrono::seconds(1);
  ZygoteSpare spare(zygote.link()->fork(std::chrono::steady_clock::now() + kLongEnough, "mute"),
                    limits, "details");
  spare.claimed();
  ServedRequest open;
  open.name = "in.rtf";
  open.original = "/documents/in.rtf";
  const UniqueFd document(::memfd_create("document", MFD_CLOEXEC));
  const auto failure = spare.serve(open, document.get()).failure;
  ASSERT_TRUE(failure.has_value());
  const Failure expected = timeLimitFailure(limits);
  EXPECT_EQ(failure->number(), expected.number());
  EXPECT_EQ(failure->explanation(), expected.explanation());
  EXPECT_TRUE(eventually([&] { return spare.ended(); }));
}

TEST(ZygoteTest, AnEndedChildIsReapedWithItsScratchFolder) {
  testing::TempFolder scratch;
  StandInZygote zygote(scratch.path(), "serve");
  pid_t pid = -1;
  {
    auto child = forkWithin(*zygote.link());
    pid = child.pid;
    ZygoteSpare spare(std::move(child), EngineLimits{}, "details");
    EXPECT_FALSE(spare.ended());
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path()), fs::directory_iterator()), 1);
    spare.end();
    EXPECT_TRUE(eventually([&] { return spare.ended(); }));
    const auto failure = spare.serve(ServedRequest{}, -1).failure;
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->ending(), Failure::Ending::kEngineEnded);
  }
  EXPECT_TRUE(eventually([&] { return gone(pid) && fs::is_empty(scratch.path()); }));
}

TEST(ZygoteTest, ClosingTheControlSocketEndsTheZygoteAndItsChildren) {
  testing::TempFolder scratch;
  StandInZygote zygote(scratch.path(), "serve");
  const auto child = forkWithin(*zygote.link());
  zygote.link().reset();
  EXPECT_TRUE(eventually([&] { return zygote.ended(); }));
  EXPECT_TRUE(eventually([&] { return gone(child.pid); }));
  EXPECT_TRUE(fs::is_empty(scratch.path()));
}

TEST(ZygoteTest, AZygoteThatGivesNoChildBreaksItsLink) {
  for (const char* behaviour : {"nonsense", "silent", "exit"}) {
    SCOPED_TRACE(behaviour);
    testing::TempFolder scratch;
    StandInZygote zygote(scratch.path(), behaviour);
    try {
      (void)zygote.link()->fork(std::chrono::steady_clock::now() + std::chrono::seconds(2));
      ADD_FAILURE() << "a child came";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.number(), failures::kCannotCreateObject);
      EXPECT_EQ(failure.ending(), Failure::Ending::kNotStarted);
    }
    EXPECT_TRUE(zygote.link()->broken());
  }
}

// Engines of the keeper's own, counted.
class OwnEnginesStandIn final : public SpareEngines {
 public:
  class Engine final : public SpareEngine {
   public:
    [[nodiscard]] std::string details() const override { return "own"; }
    [[nodiscard]] const EngineLimits& limits() const override { return limits_; }
    bool warmUpStep(const std::function<bool()>&) override { return false; }
    [[nodiscard]] bool warmedUp() const override { return true; }
    [[nodiscard]] int endDescriptor() override { return -1; }
    [[nodiscard]] bool ended() override { return false; }
    [[nodiscard]] std::optional<Failure> stopFailure() const override { return std::nullopt; }
    void lookSlowly(bool) override {}
    void claimed() override {}
    [[nodiscard]] ServedAnswer serve(const ServedRequest&, int) override { return {}; }
    void end() override {}

   private:
    EngineLimits limits_;
  };
  [[nodiscard]] std::unique_ptr<SpareEngine> start() override {
    ++starts;
    return std::make_unique<Engine>();
  }
  int starts = 0;
};

class RecordingLog final : public posix::SystemLog {
 public:
  void warn(std::string_view line) override { lines.emplace_back(line); }
  std::vector<std::string> lines;
};

TEST(ZygoteSparesTest, SparesComeFromEnginesOfTheKeepersOwnWhenTheZygoteCannotFork) {
  struct Case {
    const char* zygote;  // nullptr: none can be started
    const char* word;    // what each child is told
    int ownStarts;       // of three spares
  };
  for (const Case& c : {Case{nullptr, "", 3}, Case{"exit", "", 3}, Case{"serve", "refuse", 3},
                        Case{"serve", "", 0}}) {
    SCOPED_TRACE(std::string(c.zygote ? c.zygote : "none started") + " " + c.word);
    testing::TempFolder scratch;
    std::unique_ptr<StandInZygote> zygote;
    OwnEnginesStandIn own;
    RecordingLog log;
    ZygoteSpares spares(
        [&]() -> std::unique_ptr<ZygoteLink> {
          if (!c.zygote)
            throw Failure(failures::kCannotCreateObject).in(u"the zygote").because(u"absent");
          zygote = std::make_unique<StandInZygote>(scratch.path(), c.zygote);
          return std::move(zygote->link());
        },
        own, log, [] { return std::string("details"); }, [&] { return std::string(c.word); });
    std::vector<std::unique_ptr<SpareEngine>> started;
    for (int i = 0; i < 3; ++i) started.push_back(spares.start());
    EXPECT_EQ(own.starts, c.ownStarts);
    // Only children of a zygote are cheap enough to prepare beside runs.
    EXPECT_EQ(spares.startsCheaply(), c.ownStarts == 0);
    for (const auto& spare : started) EXPECT_EQ(spare->details(), c.ownStarts ? "own" : "details");
    // Said once, however many spares it concerns.
    EXPECT_EQ(log.lines.size(), c.ownStarts ? 1u : 0u);
  }
}

}  // namespace
}  // namespace qjbconv::engine
