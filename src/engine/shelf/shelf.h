#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "posix/unique_fd.h"

namespace qjbconv::engine {

// Where one user's spare engines wait to be claimed: a folder of that user's own (mode
// 0700, owned by the user, nothing in it of anybody else's, no link), where each spare its
// keeper offers is a listening Unix socket. A socket's name tells its life:
//   - "warming-<id>": offered from the spare's start; a run that finds no ready spare may
//     claim it, and its keeper answers once the spare's engine is up;
//   - "ready-<id>": renamed so by its keeper once the first step of the warm-up is done;
//   - "claimed-<id>": renamed so by the run that claims it (the file system lets exactly
//     one run do that, under either name), which connects to it and then unlinks it, so
//     that no other run finds it; a name whose keeper has gone is unlinked the same way;
//   - offered again under a new id, as warming or ready as it was, when the run that
//     claimed it has gone before its keeper answered (it took the old name away).
// On a claim the keeper checks that the run is the same user, as the run checks the
// keeper, and hands the spare over: a line of details, what the run compares with its own
// engine (SpareDetails). The run then asks the keeper to convert for it over that
// connection, which stays open while the run uses the spare, so the keeper learns of the
// run's end, however it ends; nothing of the engine's own is handed to the run.
class SpareShelf {
 public:
  // The shelf in `folder`, made (mode 0700) when it is missing; nothing when the folder
  // cannot be made or is not this user's own and private, and then `refusal` (when given)
  // says which, naming the folder.
  static std::optional<SpareShelf> open(const std::filesystem::path& folder,
                                        std::string* refusal = nullptr);

  [[nodiscard]] const std::filesystem::path& folder() const { return folder_; }

  // A path that reaches `name` in the shelf however long the shelf's own path is (a
  // socket's address is short): through this process's descriptor of the folder.
  [[nodiscard]] std::string reach(const std::string& name) const;

  [[nodiscard]] int descriptor() const { return held_->get(); }

 private:
  SpareShelf(std::filesystem::path folder, std::shared_ptr<posix::UniqueFd> held)
      : folder_(std::move(folder)), held_(std::move(held)) {}

  std::filesystem::path folder_;
  std::shared_ptr<posix::UniqueFd> held_;  // the folder, opened once
};

// A spare as the run that claimed it receives it.
struct ClaimedSpare {
  posix::UniqueFd connection;  // to its keeper; closing it gives the spare back to end
  std::string details;
};

// How far a spare is on its way: a run waits for one still warming only when no ready one
// is there.
enum class Readiness { kWarming, kReady };

// The keeper's side: one spare offered on a shelf until a run claims it or its time runs
// out. Failure (the system's reason, the socket's path) when it cannot be offered.
class SpareOffer {
 public:
  // `id` is made of letters and digits only.
  SpareOffer(SpareShelf shelf, std::string id, Readiness readiness = Readiness::kReady);
  ~SpareOffer();
  SpareOffer(const SpareOffer&) = delete;
  SpareOffer& operator=(const SpareOffer&) = delete;

  // A claim under way: a run of this user is given `details` (at most 4 KiB), and the
  // connection to it is returned. Nothing when no run has asked yet (the spare stays
  // offered), or when the runs that asked have gone meanwhile (the spare is then offered
  // again under a new id, since a run that renamed its socket took the name away).
  // The connection is non-blocking. When the claim cannot be accepted for want of
  // descriptors or memory, nothing either, and `acceptError` (when given) is set to the
  // system's error: the claim stays pending.
  std::optional<posix::UniqueFd> claimIfAsked(const std::string& details,
                                              int* acceptError = nullptr);
  // Whether a run has asked for the spare, or asks within `wait`: its claim is then
  // answered by claimIfAsked.
  [[nodiscard]] bool asked(std::chrono::milliseconds wait) const;
  // A warming spare is ready now: runs find it among the ready ones (unless one has
  // claimed it meanwhile).
  void nowReady();
  // Readable while a run asks for the spare (-1 once it is withdrawn): what a keeper's loop
  // waits on, to answer with claimIfAsked.
  [[nodiscard]] int descriptor() const { return listener_.get(); }

 private:
  void bind();
  void withdraw() noexcept;
  [[nodiscard]] std::string name() const;
  // Hands the spare to a run that connected; false when that run has gone meanwhile (it
  // gave up waiting, say): the spare is then offered again under a new name, since the run
  // took the old one away.
  bool handOver(posix::UniqueFd& connection, const std::string& details);

  SpareShelf shelf_;
  std::string id_;
  Readiness readiness_;
  posix::UniqueFd listener_;
  ino_t socketFile_ = 0;  // the socket's file in the shelf, under any of its names
};

// The most keepers a run asks for their spare before it converts cold: each that answers
// but hands nothing over costs it time.
inline constexpr int kMostClaimAttempts = 3;

// The run's side: claims one spare of the shelf, or nothing when none waits (a spare whose
// keeper has gone is swept on the way, and so is one whose keeper is not this user). Ready
// spares first; when none serves, one still warming, whose keeper answers once its
// engine is up: waiting for that costs a run less than starting an engine of its own,
// and keeps two engines from starting on the same free core. At most
// kMostClaimAttempts keepers are asked, and none after `deadline`.
std::optional<ClaimedSpare> claimSpare(
    const SpareShelf& shelf,
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() +
                                                     std::chrono::seconds(2));

}  // namespace qjbconv::engine
