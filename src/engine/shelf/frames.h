#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "posix/unique_fd.h"

namespace qjbconv::engine {

// Messages of a run and the keeper of its spare on the claim's connection (a Unix stream
// socket): each its length, then its text, and at most one descriptor with it.
struct Frame {
  std::string text;
  posix::UniqueFd descriptor;  // none when the message carried none
};

// The longest message either side sends or takes: a request names a path and a file name
// at most.
inline constexpr std::size_t kLongestFrame = 64 * 1024;

// Whether the whole message went (the peer may have gone). `descriptor`: -1 for none.
bool sendFrame(int socket, std::string_view text, int descriptor = -1);

// What waiting for a message came to.
enum class FrameWait { kReceived, kClosed, kTimedOut };

// Waits until `deadline` for the next message; kClosed when the peer ended the connection,
// or sent what is not a message (longer than kLongestFrame, or cut short), or more than
// one descriptor.
FrameWait receiveFrame(int socket, std::chrono::steady_clock::time_point deadline, Frame& frame);

}  // namespace qjbconv::engine
