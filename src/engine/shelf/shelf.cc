#include "engine/shelf/shelf.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>

#include "base/utf8.h"
#include "engine/process/cleanup_on_stop.h"
#include "engine/process/random_name.h"
#include "engine/shelf/frames.h"
#include "posix/posix_error.h"
#include "posix/poll_until.h"
#include "posix/private_folder.h"
#include "posix/unix_address.h"

namespace qjbconv::engine {
namespace {

namespace fs = std::filesystem;
using posix::UniqueFd;
using Clock = std::chrono::steady_clock;

constexpr char kWarming[] = "warming-";
constexpr char kReady[] = "ready-";
constexpr char kClaimed[] = "claimed-";
constexpr std::size_t kMostDetails = 4096;
// A keeper answers a claim at once; one that does not is given up, and the run goes cold.
constexpr auto kHandoverLimit = std::chrono::seconds(2);

bool peerIsThisUser(int connection) {
  ucred peer{};
  socklen_t length = sizeof peer;
  return ::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 &&
         peer.uid == ::getuid();
}

bool sendHandover(int connection, const std::string& details) {
  return details.size() <= kMostDetails && sendFrame(connection, details);
}

// The keeper's handover: one message of details. Nothing when the keeper ends, sends
// something else, or takes too long.
std::optional<ClaimedSpare> receiveHandover(UniqueFd connection, Clock::time_point deadline) {
  Frame handed;
  if (receiveFrame(connection.get(), deadline, handed) != FrameWait::kReceived ||
      handed.text.size() > kMostDetails || handed.descriptor)
    return std::nullopt;
  ClaimedSpare spare;
  spare.details = std::move(handed.text);
  spare.connection = std::move(connection);
  return spare;
}

// Connects to the socket `name` of the shelf, when its keeper is this user.
// A keeper that does not accept (its backlog full) is passed over at once.
UniqueFd connectToKeeper(const SpareShelf& shelf, const std::string& name) {
  const auto address = posix::unixAddress(shelf.reach(name));
  if (!address) return {};
  UniqueFd connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!connection) return {};
  if (::connect(connection.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) !=
          0 ||
      !peerIsThisUser(connection.get()))
    return {};
  return connection;
}

}  // namespace

std::optional<SpareShelf> SpareShelf::open(const fs::path& folder, std::string* refusal) {
  const auto refuse = [&](const std::string& why) -> std::optional<SpareShelf> {
    if (refusal) *refusal = "the shelf " + folder.string() + " " + why;
    return std::nullopt;
  };
  const auto systemReason = [] { return toUtf8(posix::systemErrorText(errno)); };
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return refuse("cannot be made: " + systemReason());
  auto held = std::make_shared<UniqueFd>(posix::openFolderItself(folder));
  if (!*held) return refuse("cannot be opened as a folder: " + systemReason());
  if (!posix::isUsersOwnFolder(held->get(), posix::Privacy::kOnlyTheUser))
    return refuse("is not a folder of the user's own that only the user may use (mode 0700)");
  if (!posix::holdsOnlyUsersOwn(held->get()))
    return refuse("holds a link or something that is not the user's own");
  return SpareShelf(folder, std::move(held));
}

std::string SpareShelf::reach(const std::string& name) const {
  return "/proc/self/fd/" + std::to_string(held_->get()) + "/" + name;
}

SpareOffer::SpareOffer(SpareShelf shelf, std::string id, Readiness readiness)
    : shelf_(std::move(shelf)), id_(std::move(id)), readiness_(readiness) {
  bind();
}

SpareOffer::~SpareOffer() {
  withdraw();
}

std::string SpareOffer::name() const {
  return (readiness_ == Readiness::kWarming ? kWarming : kReady) + id_;
}

void SpareOffer::bind() {
  const std::string named = name();
  const std::string shown = (shelf_.folder() / named).string();
  const auto address = posix::unixAddress(shelf_.reach(named));
  if (!address) throw posix::posixFailure(ENAMETOOLONG, shown, true);
  listener_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!listener_) throw posix::posixFailure(errno, shown, true);
  if (::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0)
    throw posix::posixFailure(errno, shown, true);
  // The shelf is private already; the socket is too, whatever the umask.
  struct stat made {};
  socketFile_ = 0;
  if (::fstatat(shelf_.descriptor(), named.c_str(), &made, AT_SYMLINK_NOFOLLOW) == 0) {
    socketFile_ = made.st_ino;
  }
  if (socketFile_ != 0) track(shelf_.folder() / named);  // a stop removes it
  if (socketFile_ == 0 || ::fchmodat(shelf_.descriptor(), named.c_str(), 0600, 0) != 0 ||
      ::listen(listener_.get(), 8) != 0) {
    const int error = errno;
    withdraw();
    throw posix::posixFailure(error, shown, true);
  }
}

bool SpareOffer::asked(std::chrono::milliseconds wait) const {
  if (!listener_) return false;
  if (wait.count() <= 0) return posix::readyNow(listener_.get(), POLLIN);
  return posix::awaitReady(listener_.get(), POLLIN, Clock::now() + wait);
}

void SpareOffer::nowReady() {
  if (readiness_ == Readiness::kReady || !listener_) return;
  const std::string warming = name();
  readiness_ = Readiness::kReady;
  const std::string ready = name();
  track(shelf_.folder() / ready);
  struct stat named {};
  // Only while it is still this offer's own socket: a run that renamed it has claimed it.
  if (::fstatat(shelf_.descriptor(), warming.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISSOCK(named.st_mode) && named.st_ino == socketFile_)
    ::renameat2(shelf_.descriptor(), warming.c_str(), shelf_.descriptor(), ready.c_str(),
                RENAME_NOREPLACE);
  forget(shelf_.folder() / warming);
}

void SpareOffer::withdraw() noexcept {
  if (!listener_) return;
  // Under any of its names, and only while it is still this offer's own socket file.
  for (const std::string& named : {kWarming + id_, kReady + id_, kClaimed + id_}) {
    struct stat found {};
    if (::fstatat(shelf_.descriptor(), named.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISSOCK(found.st_mode) && found.st_ino == socketFile_)
      ::unlinkat(shelf_.descriptor(), named.c_str(), 0);
  }
  forget(shelf_.folder() / name());
  listener_.reset();
}

bool SpareOffer::handOver(UniqueFd& connection, const std::string& details) {
  if (connection && peerIsThisUser(connection.get()) && sendHandover(connection.get(), details)) {
    withdraw();  // claimed: nobody else may find it
    return true;
  }
  // The run took the name away when it connected: without a new one no run could find
  // the spare for the rest of its time.
  if (connection) {
    withdraw();
    id_ = unguessableName();
    bind();
  }
  return false;
}

std::optional<UniqueFd> SpareOffer::claimIfAsked(const std::string& details, int* acceptError) {
  while (listener_) {
    // Non-blocking: a peer that reads nothing never holds the keeper in a write.
    UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!connection) {
      const int error = errno;
      // A run that gave up before it was accepted is passed over; the pending ones of
      // another's making wait for resources, not for another look at once.
      if (error == EINTR || error == ECONNABORTED) continue;
      if (error != EAGAIN && error != EWOULDBLOCK && acceptError) *acceptError = error;
      return std::nullopt;
    }
    if (handOver(connection, details)) return connection;
  }
  return std::nullopt;
}

std::optional<ClaimedSpare> claimSpare(const SpareShelf& shelf, Clock::time_point deadline) {
  const int folder = shelf.descriptor();
  std::vector<std::string> ready;
  std::vector<std::string> warming;
  {
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return std::nullopt;
    DIR* entries = ::fdopendir(listing);
    if (!entries) {
      ::close(listing);
      return std::nullopt;
    }
    while (const dirent* entry = ::readdir(entries)) {
      const std::string name = entry->d_name;
      if (name.starts_with(kReady)) ready.push_back(name);
      if (name.starts_with(kWarming)) warming.push_back(name);
    }
    ::closedir(entries);
  }
  ready.insert(ready.end(), warming.begin(), warming.end());
  int attempts = 0;
  for (const auto& name : ready) {
    if (attempts == kMostClaimAttempts || Clock::now() >= deadline) break;
    const std::string claimed = kClaimed + name.substr(name.find('-') + 1);
    // Only one run can take the name away; the others go on to the next spare.
    if (::renameat2(folder, name.c_str(), folder, claimed.c_str(), RENAME_NOREPLACE) != 0) continue;
    struct stat info {};
    UniqueFd connection;
    if (::fstatat(folder, claimed.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISSOCK(info.st_mode) && info.st_uid == ::getuid())
      connection = connectToKeeper(shelf, claimed);
    // Claimed or dead, the name has served: a keeper that has gone left it behind.
    ::unlinkat(folder, claimed.c_str(), 0);
    if (!connection) continue;
    ++attempts;
    if (auto spare = receiveHandover(std::move(connection),
                                     std::min(deadline, Clock::now() + kHandoverLimit)))
      return spare;
  }
  return std::nullopt;
}

}  // namespace qjbconv::engine
