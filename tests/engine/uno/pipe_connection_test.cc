// Who a run talks to over an engine's pipe, and how long any wait on it lasts.
#include "engine/uno/pipe_connection.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <com/sun/star/bridge/BridgeFactory.hpp>
#include <com/sun/star/bridge/XBridge.hpp>
#include <com/sun/star/io/IOException.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>

#include <chrono>
#include <filesystem>
#include <string>

#include "base/failure.h"
#include "base/utf8.h"
#include "engine/uno/installation.h"
#include "engine/uno/pipe_names.h"
#include "engine/uno/uno_bootstrap.h"
#include "support/temp_folder.h"
#include "support/unix_socket.h"

namespace qjbconv::engine {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using posix::UniqueFd;
using testing::TempFolder;

constexpr uid_t kNobody = 65534;
constexpr char kName[] = "qjbconv-test";

// What connecting says when it refuses: nothing when it does not.
std::string refusal(const EnginePipe& pipe) {
  try {
    (void)connectToEngine(pipe);
  } catch (const Failure& failure) {
    return toUtf8(failure.explanation());
  }
  return {};
}

TEST(PipeConnectionTest, OnlyTheEnginesOwnProcessIsAnswered) {
  TempFolder folder;
  const UniqueFd listener(
      testing::bindUnixSocket(pipeFiles(folder.path(), kName)[0].string(), SOCK_STREAM));
  ASSERT_TRUE(listener);
  // Here the listener is this process: as the engine, it is answered.
  EXPECT_TRUE(connectToEngine({folder.path(), kName, ::getpid()}));
  EXPECT_TRUE(connectToEngine({folder.path(), kName, -1}));
  // Where the engine is another process, this one is refused, and named.
  EXPECT_EQ(refusal({folder.path(), kName, ::getppid()}),
            "cannot start the engine: its pipe " + pipeFiles(folder.path(), kName)[0].string() +
                " is answered by process " + std::to_string(::getpid()) + " of user " +
                std::to_string(::getuid()) + ", not by the engine");
  // Nobody there (yet), or no folder: the next attempt.
  EXPECT_FALSE(connectToEngine({folder.path(), "qjbconv-other", -1}));
  EXPECT_FALSE(connectToEngine({folder.path() / "gone", kName, -1}));
}

TEST(PipeConnectionTest, AnotherUsersListenerIsRefused) {
  ASSERT_EQ(::getuid(), 0u) << "this test needs root, to act as a second user (uid " << kNobody
                            << ")";
  TempFolder folder;
  fs::permissions(folder.path(), fs::perms::all);  // where the other user may bind
  // Named as this user's engine would name it.
  const std::string file = pipeFiles(folder.path(), kName)[0].string();
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t other = ::fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
    if (testing::bindUnixSocket(file, SOCK_STREAM) < 0) ::_exit(3);
    (void)!::write(ready[1], "r", 1);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char got = 0;
  ASSERT_EQ(::read(ready[0], &got, 1), 1) << "the other user could not listen";
  ::close(ready[0]);
  const std::string refused = refusal({folder.path(), kName, -1});
  EXPECT_NE(refused.find(" of user 65534, not by the engine"), std::string::npos) << refused;
  ::kill(other, SIGKILL);
  ::waitpid(other, nullptr, 0);
}

TEST(PipeConnectionTest, AListenerThatNeverAcceptsHoldsNoAttempt) {
  TempFolder folder;
  const fs::path file = pipeFiles(folder.path(), kName)[0];
  const UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  file.string().copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener.get(), 0), 0);
  // Its backlog filled by others, which it never accepts.
  std::vector<UniqueFd> others;
  for (;;) {
    UniqueFd other(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (::connect(other.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) break;
    others.push_back(std::move(other));
    ASSERT_LT(others.size(), 1000u);
  }
  EXPECT_FALSE(connectToEngine({folder.path(), kName, -1}));
}

TEST(PipeConnectionTest, NoWaitOutlastsTheDeadline) {
  int ends[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  const UniqueFd peer(ends[1]);
  const auto connection = boundedConnection(UniqueFd(ends[0]), fixedDeadline(Clock::now() + 200ms),
                                            std::make_shared<RefusedMessage>());
  css::uno::Sequence<sal_Int8> bytes;
  // A peer that says part of what is read and stays silent.
  ASSERT_EQ(::write(peer.get(), "ab", 2), 2);
  EXPECT_THROW((void)connection->read(bytes, 4), css::io::IOException);
  // A peer that reads nothing: a write that fills what the kernel holds waits no longer.
  const css::uno::Sequence<sal_Int8> large(16 << 20);
  EXPECT_THROW(connection->write(large), css::io::IOException);
}

TEST(PipeConnectionTest, AClosedPeerEndsAReadWithWhatItSaid) {
  int ends[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  UniqueFd peer(ends[1]);
  const auto connection =
      boundedConnection(UniqueFd(ends[0]), fixedDeadline(Clock::now() + 60s), std::make_shared<RefusedMessage>());
  ASSERT_EQ(::write(peer.get(), "abc", 3), 3);
  peer.reset();
  css::uno::Sequence<sal_Int8> bytes;
  EXPECT_EQ(connection->read(bytes, 8), 3);
  ASSERT_EQ(bytes.getLength(), 3);
  EXPECT_EQ(bytes[2], 'c');
  // Closing wakes nothing and fails nothing afterwards.
  connection->close();
  EXPECT_EQ(connection->read(bytes, 8), 0);
}

// An engine that announces a message of up to 2 GiB gets no allocation of that size: the
// bridge's read of it fails at once, and the length is kept for the run's report.
TEST(PipeConnectionTest, AMessageLongerThanAnEngineSendsIsRefused) {
  for (const std::uint32_t length :
       {static_cast<std::uint32_t>(kLongestEngineMessage) + 1, 0x7FFFFFF0u}) {
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    const UniqueFd peer(ends[1]);
    const auto refused = std::make_shared<RefusedMessage>();
    // The bridge's block header: the length of what follows and how many messages it holds.
    const unsigned char header[8] = {static_cast<unsigned char>(length >> 24),
                                     static_cast<unsigned char>(length >> 16),
                                     static_cast<unsigned char>(length >> 8),
                                     static_cast<unsigned char>(length),
                                     0,
                                     0,
                                     0,
                                     1};
    ASSERT_EQ(::write(peer.get(), header, sizeof header), 8);
    const auto bridges = css::bridge::BridgeFactory::create(localContext(findInstallation()));
    const auto bridge = bridges->createBridge(
        "", "urp", boundedConnection(UniqueFd(ends[0]), fixedDeadline(Clock::now() + 60s), refused), nullptr);
    // The bridge gives up on the connection; the call waiting for an answer fails with it.
    EXPECT_ANY_THROW((void)bridge->getInstance("StarOffice.ComponentContext"));
    EXPECT_EQ(refused->length.load(), static_cast<std::int64_t>(length));
    // Its threads are joined here, not left ending while the test goes on (or the process
    // ends under them, with what they hold).
    css::uno::Reference<css::lang::XComponent>(bridge, css::uno::UNO_QUERY_THROW)->dispose();
  }
  // A read of the longest message itself is not refused.
  int ends[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  UniqueFd peer(ends[1]);
  const auto refused = std::make_shared<RefusedMessage>();
  const auto connection = boundedConnection(UniqueFd(ends[0]), fixedDeadline(Clock::now() + 60s), refused);
  peer.reset();
  css::uno::Sequence<sal_Int8> bytes;
  EXPECT_EQ(connection->read(bytes, kLongestEngineMessage), 0);
  EXPECT_EQ(refused->length.load(), 0);
}

}  // namespace
}  // namespace qjbconv::engine
