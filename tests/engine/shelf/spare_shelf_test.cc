// Spares offered on a user's shelf and claimed by runs, on the real file system.
#include "engine/shelf/shelf.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "posix/poll_until.h"
#include "support/temp_folder.h"
#include "support/unix_socket.h"

namespace qjbconv::engine {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using posix::UniqueFd;
using testing::namesIn;
using testing::TempFolder;

constexpr uid_t kNobody = 65534;

SpareShelf shelfIn(const TempFolder& temp) {
  auto shelf = SpareShelf::open(temp.path() / "spares");
  if (!shelf) throw std::runtime_error("no shelf could be made in " + temp.path().string());
  return *shelf;
}

// Answers the first claim that comes within `wait` as a keeper's loop does: waits for the
// offer's descriptor to be readable, then claimIfAsked (again on the descriptor of the
// offer under its new id, when the runs that asked had gone). Nothing when no run claimed
// the spare in time.
std::optional<UniqueFd> answerClaim(SpareOffer& offer, std::chrono::milliseconds wait,
                                    const std::string& details) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (offer.descriptor() >= 0 && posix::awaitReady(offer.descriptor(), POLLIN, deadline)) {
    if (auto claim = offer.claimIfAsked(details)) return claim;
  }
  return std::nullopt;
}

// A keeper that offers its spare on another thread, as a keeper process does.
class Keeper {
 public:
  Keeper(const SpareShelf& shelf, const std::string& id, std::string details,
         std::chrono::milliseconds wait = 5s)
      : offer_(shelf, id) {
    thread_ = std::thread([this, details = std::move(details), wait] {
      claim_ = answerClaim(offer_, wait, details);
    });
  }
  ~Keeper() { ended(); }
  Keeper(const Keeper&) = delete;
  Keeper& operator=(const Keeper&) = delete;

  // The connection to the run that claimed the spare, once the keeper stopped waiting.
  std::optional<UniqueFd>& ended() {
    if (thread_.joinable()) thread_.join();
    return claim_;
  }

 private:
  SpareOffer offer_;
  std::thread thread_;
  std::optional<UniqueFd> claim_;
};

TEST(SpareShelfTest, AnOfferedSpareIsClaimedOnceWithItsDetails) {
  TempFolder temp;
  const SpareShelf shelf = shelfIn(temp);
  EXPECT_EQ(fs::status(shelf.folder()).permissions(), fs::perms::owner_all);
  std::optional<ClaimedSpare> spare;
  {
    Keeper keeper(shelf, "a1", "pipe=engine-a1");
    spare = claimSpare(shelf);
    ASSERT_TRUE(spare.has_value());
    EXPECT_EQ(spare->details, "pipe=engine-a1");
    EXPECT_FALSE(claimSpare(shelf).has_value()) << "a spare served a second run";
    auto& connection = keeper.ended();
    ASSERT_TRUE(connection.has_value());
    // The keeper learns of the run's end from the connection.
    spare->connection.reset();
    char ignored = 0;
    EXPECT_EQ(::read(connection->get(), &ignored, 1), 0);
  }
  EXPECT_TRUE(namesIn(shelf.folder()).empty());
}

// Six runs started together against two spares: two get one each, never the same.
TEST(SpareShelfTest, RunsStartedTogetherNeverGetTheSameSpare) {
  TempFolder temp;
  const SpareShelf shelf = shelfIn(temp);
  std::optional<SpareOffer> first(std::in_place, shelf, "one");
  std::optional<SpareOffer> second(std::in_place, shelf, "two");
  int start[2], results[2];
  ASSERT_EQ(::pipe(start), 0);
  ASSERT_EQ(::pipe(results), 0);
  std::vector<pid_t> runs;
  for (int i = 0; i < 6; ++i) {
    const pid_t run = ::fork();
    ASSERT_GE(run, 0);
    if (run == 0) {
      char go = 0;
      ::close(start[1]);
      if (::read(start[0], &go, 1) != 1) ::_exit(2);
      const auto spare = claimSpare(shelf);
      const std::string line = (spare ? spare->details : std::string("none")) + "\n";
      ::_exit(::write(results[1], line.data(), line.size()) == static_cast<ssize_t>(line.size())
                  ? 0
                  : 3);
    }
    runs.push_back(run);
  }
  ::close(start[0]);
  ::close(results[1]);
  std::optional<UniqueFd> firstClaim, secondClaim;
  std::thread keepers[] = {
      std::thread([&] { firstClaim = answerClaim(*first, 10s, "spare-one"); }),
      std::thread([&] { secondClaim = answerClaim(*second, 10s, "spare-two"); })};
  ASSERT_EQ(::write(start[1], "gggggg", 6), 6);  // all at once
  ::close(start[1]);
  for (pid_t run : runs) {
    int status = 0;
    ASSERT_EQ(::waitpid(run, &status, 0), run);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (auto& keeper : keepers) keeper.join();
  std::string all(4096, '\0');
  const ssize_t length = ::read(results[0], all.data(), all.size());
  ::close(results[0]);
  ASSERT_GT(length, 0);
  all.resize(static_cast<std::size_t>(length));
  std::multiset<std::string> got;
  for (std::size_t at = 0; at < all.size();) {
    const auto end = all.find('\n', at);
    got.insert(all.substr(at, end - at));
    at = end + 1;
  }
  EXPECT_EQ(got,
            (std::multiset<std::string>{"spare-one", "spare-two", "none", "none", "none", "none"}));
  EXPECT_TRUE(firstClaim.has_value() && secondClaim.has_value());
}

// A run takes a ready spare first; with none ready it claims one still warming and waits
// for its keeper's answer (the keeper answers once its engine is up), rather than going
// cold. A warming spare that becomes ready keeps its id.
TEST(SpareShelfTest, ARunTakesAReadySpareFirstAndElseWaitsForAWarmingOne) {
  TempFolder temp;
  const SpareShelf shelf = shelfIn(temp);
  SpareOffer warming(shelf, "w", Readiness::kWarming);
  {
    SpareOffer later(shelf, "l", Readiness::kWarming);
    later.nowReady();
    EXPECT_EQ(namesIn(shelf.folder()), (std::set<std::string>{"warming-w", "ready-l"}));
  }
  Keeper ready(shelf, "r", "ready");
  const auto first = claimSpare(shelf);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->details, "ready");
  EXPECT_TRUE(ready.ended().has_value());
  // The warming spare's keeper answers only once it has been asked: its run waits.
  std::optional<UniqueFd> answered;
  std::thread keeper([&] {
    if (warming.asked(10s)) answered = warming.claimIfAsked("warmed");
  });
  const auto second = claimSpare(shelf, std::chrono::steady_clock::now() + 10s);
  keeper.join();
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->details, "warmed");
  EXPECT_TRUE(answered.has_value());
  EXPECT_TRUE(namesIn(shelf.folder()).empty());
}

// A run that gave up before its keeper answered (its engine was slow to start) took the
// spare's name with it: the keeper, finding the run gone, offers the spare again under a
// new name, for the next run.
TEST(SpareShelfTest, ASpareWhoseRunGaveUpBeforeTheAnswerIsOfferedAgain) {
  TempFolder temp;
  const SpareShelf shelf = shelfIn(temp);
  SpareOffer offer(shelf, "slow", Readiness::kWarming);
  EXPECT_FALSE(claimSpare(shelf, std::chrono::steady_clock::now() + 200ms).has_value());
  EXPECT_TRUE(namesIn(shelf.folder()).empty());
  ASSERT_TRUE(offer.asked(0ms)) << "the run that gave up never asked";
  EXPECT_FALSE(offer.claimIfAsked("slow").has_value());
  const auto names = namesIn(shelf.folder());
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(names.begin()->starts_with("warming-")) << *names.begin();
  EXPECT_NE(*names.begin(), "warming-slow");
  std::optional<UniqueFd> answered;
  std::thread keeper([&] { answered = answerClaim(offer, 10s, "slow"); });
  const auto spare = claimSpare(shelf, std::chrono::steady_clock::now() + 10s);
  keeper.join();
  ASSERT_TRUE(spare.has_value());
  EXPECT_EQ(spare->details, "slow");
  EXPECT_TRUE(answered.has_value());
}

// A spare nobody claimed in its time is withdrawn under whichever name it has, and one
// whose keeper has gone (killed before it could withdraw it) is swept by the next run,
// which then converts cold.
TEST(SpareShelfTest, ASpareNotClaimedInTimeOrWhoseKeeperIsGoneIsNotFoundAgain) {
  TempFolder temp;
  const SpareShelf shelf = shelfIn(temp);
  for (const bool madeReady : {false, true}) {
    SCOPED_TRACE(madeReady ? "ready" : "warming");
    {
      SpareOffer offer(shelf, "late", Readiness::kWarming);
      if (madeReady) offer.nowReady();
      EXPECT_FALSE(offer.claimIfAsked("late").has_value());
      EXPECT_EQ(namesIn(shelf.folder()).size(), 1u);
    }
    EXPECT_TRUE(namesIn(shelf.folder()).empty());
  }
  {
    const int dead = testing::bindUnixSocket((shelf.folder() / "ready-dead").string(), SOCK_STREAM);
    ASSERT_GE(dead, 0);
    ::close(dead);  // its file stays, as a killed keeper's does
  }
  ASSERT_EQ(namesIn(shelf.folder()), (std::set<std::string>{"ready-dead"}));
  EXPECT_FALSE(claimSpare(shelf).has_value());
  EXPECT_TRUE(namesIn(shelf.folder()).empty());
  Keeper keeper(shelf, "next", "next");
  const auto spare = claimSpare(shelf);
  ASSERT_TRUE(spare.has_value());
  EXPECT_EQ(spare->details, "next");
}

TEST(SpareShelfTest, AShelfAnybodyElseCouldHavePutSomethingIntoIsNotUsed) {
  struct Case {
    const char* name;
    void (*plant)(const fs::path& shelf);
  } cases[] = {
      {"open to the group", [](const fs::path& shelf) { fs::permissions(shelf, fs::perms::all); }},
      {"readable by others",
       [](const fs::path& shelf) {
         fs::permissions(shelf, fs::perms::owner_all | fs::perms::others_read);
       }},
      {"a link in it",
       [](const fs::path& shelf) { fs::create_symlink("/tmp", shelf / "ready-x"); }},
      {"the shelf a link",
       [](const fs::path& shelf) {
         fs::rename(shelf, shelf.string() + "-real");
         fs::create_directory_symlink(shelf.string() + "-real", shelf);
       }},
      {"a folder in it open to others",
       [](const fs::path& shelf) {
         fs::create_directory(shelf / "inbox");
         fs::permissions(shelf / "inbox", fs::perms::all);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp;
    const fs::path folder = temp.path() / "spares";
    ASSERT_TRUE(SpareShelf::open(folder).has_value());
    c.plant(folder);
    EXPECT_FALSE(SpareShelf::open(folder).has_value());
  }
}

// Another user never reaches a spare, and a keeper that is another user is never trusted:
// it takes a second user, which only root can be.
TEST(SpareShelfTest, NoSpareCrossesFromOneUserToAnother) {
  ASSERT_EQ(::getuid(), 0u) << "this test needs root, to act as a second user (uid " << kNobody
                            << ")";
  TempFolder temp;
  const SpareShelf shelf = shelfIn(temp);
  {
    // The other user's run cannot even look at the shelf.
    Keeper keeper(shelf, "mine", "mine", 3s);
    const pid_t run = ::fork();
    ASSERT_GE(run, 0);
    if (run == 0) {
      if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
      ::_exit(claimSpare(shelf).has_value() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(run, &status, 0), run);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another user claimed a spare";
    const auto spare = claimSpare(shelf);
    ASSERT_TRUE(spare.has_value()) << "the spare was not left for its own user";
  }
  for (const bool fileOfOther : {true, false}) {
    SCOPED_TRACE(fileOfOther ? "a socket file of another user" : "a keeper of another user");
    // Bound here; the keeper's process becomes the other user before it listens, which is
    // whom a connection finds at the other end.
    const fs::path socketFile = shelf.folder() / "ready-other";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketFile.c_str());
    const UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    if (fileOfOther) {
      ASSERT_EQ(::chown(socketFile.c_str(), kNobody, kNobody), 0);
    }
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t keeper = ::fork();
    ASSERT_GE(keeper, 0);
    if (keeper == 0) {
      if (!fileOfOther && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(2);
      if (::listen(listener.get(), 4) != 0) ::_exit(3);
      (void)::write(ready[1], "r", 1);
      const int connection = ::accept(listener.get(), nullptr, nullptr);
      const char handover[] = {5, 0, 0, 0, 'o', 't', 'h', 'e', 'r'};
      (void)::write(connection, handover, sizeof handover);
      ::sleep(5);  // holds the connection until the test kills it, past any claim's wait
      ::_exit(0);
    }
    char got = 0;
    ASSERT_EQ(::read(ready[0], &got, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_FALSE(claimSpare(shelf).has_value());
    EXPECT_FALSE(fs::exists(socketFile)) << "the untrusted spare was not swept";
    ::kill(keeper, SIGKILL);
    ::waitpid(keeper, nullptr, 0);
  }
}

// Keepers that accept a claim and never hand anything over (same user, so trusted, but
// not to answer) hold a run for a few attempts only, each bounded; it then converts cold.
TEST(SpareShelfTest, SilentKeepersHoldARunForAFewAttemptsOnly) {
  TempFolder temp;
  const SpareShelf shelf = shelfIn(temp);
  std::vector<UniqueFd> silent;
  for (int i = 0; i < 20; ++i) {
    silent.emplace_back(testing::bindUnixSocket(
        (shelf.folder() / ("ready-silent" + std::to_string(i))).string(), SOCK_STREAM));
    ASSERT_TRUE(silent.back());
  }
  EXPECT_FALSE(claimSpare(shelf, std::chrono::steady_clock::now() + 60s).has_value());
  int asked = 0;
  for (const auto& keeper : silent) {
    pollfd waiting{keeper.get(), POLLIN, 0};
    if (::poll(&waiting, 1, 0) == 1) ++asked;  // a claim waits to be accepted
  }
  EXPECT_EQ(asked, kMostClaimAttempts);
  // Past its deadline, a run asks nobody.
  EXPECT_FALSE(claimSpare(shelf, std::chrono::steady_clock::now() - 1s).has_value());
  int askedLate = 0;
  for (const auto& keeper : silent) {
    pollfd waiting{keeper.get(), POLLIN, 0};
    if (::poll(&waiting, 1, 0) == 1) ++askedLate;
  }
  EXPECT_EQ(askedLate, kMostClaimAttempts);
}

}  // namespace
}  // namespace qjbconv::engine
