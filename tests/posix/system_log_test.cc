#include "posix/system_log.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "posix/unique_fd.h"
#include "posix/unix_address.h"
#include "support/temp_folder.h"
#include "support/unix_socket.h"

namespace qjbconv::posix {
namespace {

namespace fs = std::filesystem;

// A log whose socket is the test's own, and whose file goes to the test's folder.
class SystemLogTest : public ::testing::Test {
 protected:
  std::unique_ptr<SystemLog> log() const {
    return systemLog(
        "qjbconv-keeper",
        {.folder = [this] { return std::optional<fs::path>(cache.path()); }, .name = "keeper.log"},
        socket.string());
  }
  std::string lineInFile() const {
    const fs::path file = cache.path() / "keeper.log";
    return fs::exists(file) ? testing::readAll(file) : "";
  }

  testing::TempFolder folder, cache;
  fs::path socket = folder.path() / "log";
};

TEST_F(SystemLogTest, ALogThatListensTakesTheLineAndNoFileIsWritten) {
  const UniqueFd listening(testing::bindUnixSocket(socket.string(), SOCK_DGRAM));
  ASSERT_TRUE(listening);
  log()->warn("warm spares are off");
  std::array<char, 512> received{};
  const ssize_t size = ::recv(listening.get(), received.data(), received.size(), MSG_DONTWAIT);
  ASSERT_GT(size, 0) << "the log got no line";
  const std::string line(received.data(), static_cast<std::size_t>(size));
  EXPECT_TRUE(line.starts_with("<12>")) << line;  // the user's facility, a warning
  EXPECT_TRUE(
      line.ends_with(" qjbconv-keeper[" + std::to_string(::getpid()) + "]: warm spares are off"))
      << line;
  EXPECT_FALSE(fs::exists(cache.path() / "keeper.log"));
}

// Wherever the log cannot take the line now, the file does.
TEST_F(SystemLogTest, ALogThatCannotBeReachedLeavesTheLineToTheFile) {
  const struct {
    const char* what;
    std::function<UniqueFd()> make;
  } cases[] = {
      {"no socket", [] { return UniqueFd(); }},
      {"a plain file in its place",
       [this] {
         folder.write("log", "");
         return UniqueFd();
       }},
      {"a socket nobody reads any more",
       [this] {
         ::close(testing::bindUnixSocket(socket.string(), SOCK_DGRAM));
         return UniqueFd();
       }},
      {"a stream socket",
       [this] { return UniqueFd(testing::bindUnixSocket(socket.string(), SOCK_STREAM)); }},
      {"a log whose queue is full",
       [this] {
         UniqueFd listening(testing::bindUnixSocket(socket.string(), SOCK_DGRAM));
         const UniqueFd sender(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
         const auto address = unixAddress(socket.string());
         EXPECT_EQ(
             ::connect(sender.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address),
             0);
         while (::send(sender.get(), "x", 1, MSG_DONTWAIT) == 1) {
         }
         EXPECT_EQ(errno, EAGAIN);
         return listening;
       }},
  };
  for (const auto& unreachable : cases) {
    SCOPED_TRACE(unreachable.what);
    fs::remove(socket);
    fs::remove(cache.path() / "keeper.log");
    const UniqueFd held = unreachable.make();
    log()->warn("the shelf is not the user's own");
    const std::string line = lineInFile();
    EXPECT_TRUE(line.ends_with(" qjbconv-keeper[" + std::to_string(::getpid()) +
                               "]: the shelf is not the user's own\n"))
        << line;
  }
}

}  // namespace
}  // namespace qjbconv::posix
