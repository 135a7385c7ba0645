// The messages of a run and its spare's keeper: whole, in order, with the one descriptor a
// save sends, and nothing else taken for a message.
#include "engine/shelf/frames.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace qjbconv::engine {
namespace {

using Clock = std::chrono::steady_clock;

struct SocketPair {
  SocketPair() {
    int ends[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    near.reset(ends[0]);
    far.reset(ends[1]);
  }
  posix::UniqueFd near, far;
};

ino_t inodeOf(int fd) {
  struct stat info {};
  EXPECT_EQ(::fstat(fd, &info), 0);
  return info.st_ino;
}

// The length and as much of a message as given, sent with `descriptors`.
void sendRaw(int socket, std::uint32_t length, const std::string& text,
             const std::vector<int>& descriptors) {
  std::string bytes(reinterpret_cast<const char*>(&length), sizeof length);
  bytes += text;
  iovec part{bytes.data(), bytes.size()};
  msghdr header{};
  header.msg_iov = &part;
  header.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 2)] = {};
  if (!descriptors.empty()) {
    header.msg_control = control;
    header.msg_controllen = CMSG_SPACE(sizeof(int) * descriptors.size());
    cmsghdr* rights = CMSG_FIRSTHDR(&header);
    rights->cmsg_level = SOL_SOCKET;
    rights->cmsg_type = SCM_RIGHTS;
    rights->cmsg_len = CMSG_LEN(sizeof(int) * descriptors.size());
    std::memcpy(CMSG_DATA(rights), descriptors.data(), sizeof(int) * descriptors.size());
  }
  ASSERT_EQ(::sendmsg(socket, &header, 0), static_cast<ssize_t>(bytes.size()));
}

TEST(FramesTest, MessagesArriveWholeInOrderWithTheirDescriptor) {
  SocketPair sockets;
  const posix::UniqueFd file(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  const std::string large(kLongestFrame, 'x');
  ASSERT_TRUE(sendFrame(sockets.near.get(), "request=save\n", file.get()));
  ASSERT_TRUE(sendFrame(sockets.near.get(), ""));
  ASSERT_TRUE(sendFrame(sockets.near.get(), large));
  EXPECT_FALSE(sendFrame(sockets.near.get(), large + "x"));  // past the longest: not sent

  Frame frame;
  ASSERT_EQ(receiveFrame(sockets.far.get(), Clock::time_point::max(), frame), FrameWait::kReceived);
  EXPECT_EQ(frame.text, "request=save\n");
  ASSERT_TRUE(frame.descriptor);
  EXPECT_EQ(inodeOf(frame.descriptor.get()), inodeOf(file.get()));
  EXPECT_EQ(::fcntl(frame.descriptor.get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  ASSERT_EQ(receiveFrame(sockets.far.get(), Clock::time_point::max(), frame), FrameWait::kReceived);
  EXPECT_EQ(frame.text, "");
  EXPECT_FALSE(frame.descriptor);
  ASSERT_EQ(receiveFrame(sockets.far.get(), Clock::time_point::max(), frame), FrameWait::kReceived);
  EXPECT_EQ(frame.text, large);
  // Nothing more was sent: a deadline that has come gives up at once.
  EXPECT_EQ(receiveFrame(sockets.far.get(), Clock::now(), frame), FrameWait::kTimedOut);
}

TEST(FramesTest, WhatIsNotAMessageEndsTheConnection) {
  const posix::UniqueFd file(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  struct Case {
    const char* what;
    std::uint32_t length;
    std::string text;
    std::vector<int> descriptors;
  };
  const Case cases[] = {
      {"cut short", 10, "abc", {}},
      {"longer than any message", kLongestFrame + 1, "abc", {}},
      {"two descriptors", 3, "abc", {file.get(), file.get()}},
  };
  for (const auto& sent : cases) {
    SocketPair sockets;
    sendRaw(sockets.near.get(), sent.length, sent.text, sent.descriptors);
    sockets.near.reset();
    Frame frame;
    EXPECT_EQ(receiveFrame(sockets.far.get(), Clock::time_point::max(), frame), FrameWait::kClosed)
        << sent.what;
  }
  SocketPair closed;
  closed.near.reset();
  Frame frame;
  EXPECT_EQ(receiveFrame(closed.far.get(), Clock::time_point::max(), frame), FrameWait::kClosed);
  EXPECT_FALSE(sendFrame(closed.far.get(), "answer=done\n"));
}

}  // namespace
}  // namespace qjbconv::engine
