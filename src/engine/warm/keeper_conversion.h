#pragma once

#include <chrono>
#include <filesystem>

#include "base/run_account.h"
#include "engine/warm/claim.h"
#include "engine/word/warm_policy.h"

namespace qjbconv::engine {

// A claimed spare's engine converting this run's document, driven by its keeper on the
// run's requests over the claim's connection. The open sends the keeper the document
// (sealed, as it was judged) and its file name; the keeper copies it into its inbox and
// opens that copy. The run names the output: it stages it in
// the output's folder, sends the keeper the staged file to write, and names it when the
// keeper says the save is done. Its time ends at the time limit from the claim, and never
// after `runDeadline`; past that a call fails as the run's own engine's would. A keeper
// that goes away (or answers what is not an answer) is told as an engine that ended.
class KeeperConversion : public ServedConversion {
 public:
  // `original`: the document's own place, for its relative links.
  KeeperConversion(WarmStart claimed, std::filesystem::path original,
                   std::chrono::steady_clock::time_point runDeadline);

  void open(const std::u16string& password) override;
  void save(const std::filesystem::path& output, std::int32_t code, const PdfExport& pdf) override;
  void letGo() noexcept override { claim_.reset(); }

 private:
  void ask(const ServedRequest& request, int descriptor = -1);
  // `ask`, timed as `step` in the run's account, which also hears of a spare that ended.
  void askNoting(RunStep step, const ServedRequest& request, int descriptor);

  SpareDetails details_;
  posix::UniqueFd claim_;
  posix::UniqueFd document_;
  std::string name_;
  std::filesystem::path original_;
  std::chrono::steady_clock::time_point deadline_;
};

}  // namespace qjbconv::engine
