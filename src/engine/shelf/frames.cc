#include "engine/shelf/frames.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "posix/poll_until.h"

namespace qjbconv::engine {
namespace {

using Clock = std::chrono::steady_clock;

// Reads exactly `size` bytes into `into`, taking a descriptor sent with them. Whether all
// came, and at most one descriptor.
enum class Read { kWhole, kClosed, kTimedOut };
Read readExactly(int socket, char* into, std::size_t size, Clock::time_point deadline,
                 posix::UniqueFd& descriptor) {
  std::size_t got = 0;
  while (got < size) {
    if (!posix::awaitReady(socket, POLLIN, deadline)) return Read::kTimedOut;
    iovec part{into + got, size - got};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t read = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
    if (read < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    bool tooMany = (message.msg_flags & MSG_CTRUNC) != 0;
    for (cmsghdr* header = read > 0 ? CMSG_FIRSTHDR(&message) : nullptr; header;
         header = CMSG_NXTHDR(&message, header)) {
      if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
      const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (std::size_t i = 0; i < count; ++i) {
        int received = -1;
        std::memcpy(&received, CMSG_DATA(header) + i * sizeof(int), sizeof received);
        posix::UniqueFd held(received);
        if (descriptor) {
          tooMany = true;
        } else {
          descriptor = std::move(held);
        }
      }
    }
    if (read <= 0 || tooMany) return Read::kClosed;
    got += static_cast<std::size_t>(read);
  }
  return Read::kWhole;
}

}  // namespace

bool sendFrame(int socket, std::string_view text, int descriptor) {
  if (text.size() > kLongestFrame) return false;
  const std::uint32_t length = static_cast<std::uint32_t>(text.size());
  std::string message(reinterpret_cast<const char*>(&length), sizeof length);
  message += text;
  std::size_t sent = 0;
  while (sent < message.size()) {
    iovec part{message.data() + sent, message.size() - sent};
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (sent == 0 && descriptor >= 0) {
      header.msg_control = control;
      header.msg_controllen = sizeof control;
      cmsghdr* rights = CMSG_FIRSTHDR(&header);
      rights->cmsg_level = SOL_SOCKET;
      rights->cmsg_type = SCM_RIGHTS;
      rights->cmsg_len = CMSG_LEN(sizeof(int));
      std::memcpy(CMSG_DATA(rights), &descriptor, sizeof descriptor);
    }
    const ssize_t wrote = ::sendmsg(socket, &header, MSG_NOSIGNAL);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0 && errno == EAGAIN) {
      // A full socket: a peer that takes nothing within a second is taken as gone.
      if (!posix::awaitReady(socket, POLLOUT, Clock::now() + std::chrono::seconds(1))) return false;
      continue;
    }
    if (wrote <= 0) return false;
    sent += static_cast<std::size_t>(wrote);
  }
  return true;
}

FrameWait receiveFrame(int socket, Clock::time_point deadline, Frame& frame) {
  frame = Frame{};
  std::uint32_t length = 0;
  auto read = readExactly(socket, reinterpret_cast<char*>(&length), sizeof length, deadline,
                          frame.descriptor);
  if (read == Read::kWhole && length > kLongestFrame) return FrameWait::kClosed;
  if (read == Read::kWhole) {
    frame.text.resize(length);
    read = readExactly(socket, frame.text.data(), length, deadline, frame.descriptor);
  }
  if (read == Read::kTimedOut) return FrameWait::kTimedOut;
  return read == Read::kWhole ? FrameWait::kReceived : FrameWait::kClosed;
}

}  // namespace qjbconv::engine
