#include "engine/uno/pipe_connection.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include <com/sun/star/io/IOException.hpp>
#include <cppuhelper/implbase1.hxx>

#include "base/failure.h"
#include "base/number_text.h"
#include "engine/uno/pipe_names.h"
#include "engine/uno/uno_support.h"
#include "posix/encoding.h"
#include "posix/poll_until.h"
#include "posix/posix_error.h"
#include "posix/unix_address.h"

namespace qjbconv::engine {
namespace {

using Clock = std::chrono::steady_clock;
using posix::UniqueFd;

Failure cannotConnect(const std::u16string& why) {
  return std::move(Failure(failures::kCannotCreateObject)
                       .in(u"cannot start the engine")
                       .because(why)
                       .as(Failure::Ending::kNotStarted));
}

// Refuses a listener that is not the engine: another user who took the name, or a
// process of ours that is not the engine's.
void checkListener(int socket, const EnginePipe& pipe, const std::filesystem::path& file) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
    throw cannotConnect(posix::systemErrorText(errno));
  if (peer.uid == ::geteuid() && (pipe.process <= 0 || peer.pid == pipe.process)) return;
  throw cannotConnect(u"its pipe " + posix::fromAnsi(file.string()) + u" is answered by process " +
                      numberText(peer.pid) + u" of user " + numberText(peer.uid) +
                      u", not by the engine");
}

class BoundedConnection : public cppu::WeakImplHelper1<css::connection::XConnection> {
 public:
  BoundedConnection(UniqueFd socket, std::shared_ptr<const MovableDeadline> deadline,
                    std::shared_ptr<RefusedMessage> refused)
      : socket_(std::move(socket)), deadline_(std::move(deadline)), refused_(std::move(refused)) {}

  // All of `wanted`, or less only where the other side closed the connection.
  sal_Int32 SAL_CALL read(css::uno::Sequence<sal_Int8>& bytes, sal_Int32 wanted) override {
    if (wanted < 0) throw css::io::IOException("a negative length to read");
    if (wanted > kLongestEngineMessage) {
      refused_->length = wanted;
      throw css::io::IOException("a message longer than an engine sends");
    }
    bytes.realloc(wanted);
    sal_Int32 got = 0;
    while (got < wanted) {
      if (!posix::awaitReady(socket_.get(), POLLIN, deadline_->get())) throw timeLimitReached();
      const ssize_t n = ::recv(socket_.get(), bytes.getArray() + got,
                               static_cast<std::size_t>(wanted - got), MSG_DONTWAIT);
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        throw failed(errno);
      }
      got += static_cast<sal_Int32>(n);
    }
    bytes.realloc(got);
    return got;
  }

  void SAL_CALL write(const css::uno::Sequence<sal_Int8>& bytes) override {
    std::size_t sent = 0;
    const auto size = static_cast<std::size_t>(bytes.getLength());
    while (sent < size) {
      if (!posix::awaitReady(socket_.get(), POLLOUT, deadline_->get())) throw timeLimitReached();
      const ssize_t n = ::send(socket_.get(), bytes.getConstArray() + sent, size - sent,
                               MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        throw failed(errno);
      }
      sent += static_cast<std::size_t>(n);
    }
  }

  void SAL_CALL flush() override {}

  // Wakes a read waiting on another thread; the descriptor itself closes with the object.
  void SAL_CALL close() override { ::shutdown(socket_.get(), SHUT_RDWR); }

  rtl::OUString SAL_CALL getDescription() override { return "pipe"; }

 private:
  static css::io::IOException timeLimitReached() {
    return css::io::IOException("the time limit was reached");
  }
  static css::io::IOException failed(int error) {
    return css::io::IOException(toOUString(posix::systemErrorText(error)));
  }

  UniqueFd socket_;
  std::shared_ptr<const MovableDeadline> deadline_;
  std::shared_ptr<RefusedMessage> refused_;
};

}  // namespace

std::optional<UniqueFd> connectToEngine(const EnginePipe& pipe) {
  // Reached through a descriptor of its folder, so that a long folder name still fits
  // in a socket's address.
  const UniqueFd folder(::open(pipe.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return std::nullopt;
  const std::string through = "/proc/self/fd/" + std::to_string(folder.get()) + "/";
  for (const auto& file : pipeFiles(pipe.folder, pipe.name)) {
    const auto address = posix::unixAddress(through + file.filename().string());
    if (!address) continue;
    UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket) throw cannotConnect(posix::systemErrorText(errno));
    // Nobody there yet, or nobody accepting now (a full backlog, which a socket of this
    // kind refuses at once rather than leaving the connection in progress): the next one.
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0)
      continue;
    checkListener(socket.get(), pipe, file);
    return socket;
  }
  return std::nullopt;
}

css::uno::Reference<css::connection::XConnection> boundedConnection(
    UniqueFd socket, std::shared_ptr<const MovableDeadline> deadline,
    std::shared_ptr<RefusedMessage> refused) {
  return new BoundedConnection(std::move(socket), std::move(deadline), std::move(refused));
}

}  // namespace qjbconv::engine
