#include "base/run_account.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace qjbconv {
namespace {

class SteadyAccountClock final : public AccountClock {
 public:
  [[nodiscard]] TimePoint now() const override { return std::chrono::steady_clock::now(); }
};

// Each step's key, in RunStep's order.
constexpr const char* kStepKeys[] = {"judge_ms", "claim_ms", "start_ms", "open_ms", "save_ms"};

// Each reason's word, in ColdBecause's order: a word, so that a benchmark counts them.
constexpr const char* kColdWords[] = {
    "warm-spares-off", "no-shelf",      "not-read",       "not-judged",  "judged",   "no-keeper",
    "no-ready-spare",  "limits-differ", "locale-differs", "spare-ended", "no-spares"};

static_assert(std::size(kStepKeys) == static_cast<std::size_t>(RunStep::kSave) + 1);
static_assert(std::size(kColdWords) == static_cast<std::size_t>(ColdBecause::kNoSpares) + 1);

std::string milliseconds(AccountClock::Duration took) {
  return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count());
}

// A text value in quotes, with what would end or break the line escaped, so that the line
// is read back as key=value pairs whatever the text holds.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace

const AccountClock& steadyAccountClock() {
  static const SteadyAccountClock clock;
  return clock;
}

RunAccount::RunAccount(const AccountClock& clock) : clock_(clock), begun_(clock.now()) {}

RunAccount::Timing::Timing(RunAccount& account, RunStep step)
    : account_(account), step_(step), begun_(account.clock_.now()) {}

RunAccount::Timing::~Timing() {
  account_.add(step_, account_.clock_.now() - begun_);
}

void RunAccount::add(RunStep step, AccountClock::Duration took) {
  const std::lock_guard lock(mutex_);
  auto& sum = took_[static_cast<int>(step)];
  sum = sum.value_or(AccountClock::Duration::zero()) + took;
}

void RunAccount::warm() {
  const std::lock_guard lock(mutex_);
  path_ = Path::kWarm;
  judgesReason_.clear();
}

void RunAccount::cold(ColdBecause because, std::string judgesReason) {
  const std::lock_guard lock(mutex_);
  path_ = Path::kCold;
  because_ = because;
  judgesReason_ = std::move(judgesReason);
}

void RunAccount::engine(std::string name) {
  const std::lock_guard lock(mutex_);
  engine_ = std::move(name);
}

std::string RunAccount::line(int status) const {
  const auto now = clock_.now();
  const std::lock_guard lock(mutex_);
  std::string line = "path=";
  switch (path_) {
    case Path::kNone:
      line += "none";
      break;
    case Path::kWarm:
      line += "warm";
      break;
    case Path::kCold:
      line += std::string("cold cold_because=") + kColdWords[static_cast<int>(because_)];
      if (because_ == ColdBecause::kJudged && !judgesReason_.empty())
        line += " judge_reason=" + quoted(judgesReason_);
      break;
  }
  for (int step = 0; step < kSteps; ++step) {
    if (took_[step]) line += std::string(" ") + kStepKeys[step] + "=" + milliseconds(*took_[step]);
  }
  line += " total_ms=" + milliseconds(now - begun_) + " status=" + std::to_string(status);
  if (!engine_.empty()) line += " engine=" + quoted(engine_);
  return line;
}

RunAccount& runAccount() {
  static RunAccount account(steadyAccountClock());
  return account;
}

bool accountAsked() {
  const char* asked = std::getenv("QJBCONV_VERBOSE");
  return asked != nullptr && std::strcmp(asked, "1") == 0;
}

}  // namespace qjbconv
