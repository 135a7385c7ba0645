#pragma once

// The run's account as a test reads it from what a run said (QJBCONV_VERBOSE=1).
#include <map>
#include <optional>
#include <regex>
#include <string>

namespace qjbconv {

using Account = std::map<std::string, std::string>;

inline constexpr char kAccountLine[] = "qjbconv: account: ";

// The account's pairs, from the last line of what the run said; nothing when that line is
// not the one account, or another line is one too.
inline std::optional<Account> accountIn(const std::string& standardError) {
  if (!standardError.ends_with('\n')) return std::nullopt;
  const auto begin = standardError.rfind('\n', standardError.size() - 2) + 1;
  const std::string line = standardError.substr(begin, standardError.size() - 1 - begin);
  if (!line.starts_with(kAccountLine) ||
      standardError.find(kAccountLine) != standardError.rfind(kAccountLine))
    return std::nullopt;
  static const std::regex pair(R"re(([a-z_]+)=("(?:[^"\\]|\\.)*"|[^ "]+)( |$))re");
  Account account;
  std::string rest = line.substr(sizeof kAccountLine - 1);
  std::smatch found;
  while (!rest.empty()) {
    if (!std::regex_search(rest, found, pair, std::regex_constants::match_continuous))
      return std::nullopt;
    account[found[1].str()] = found[2].str();
    rest = found.suffix().str();
  }
  return account;
}

// The steps an account names, of judge, claim, start, open and save.
inline std::string stepsIn(const Account& account) {
  std::string steps;
  for (const char* step : {"judge", "claim", "start", "open", "save"}) {
    if (account.contains(std::string(step) + "_ms"))
      steps += std::string(steps.empty() ? "" : " ") + step;
  }
  return steps;
}

}  // namespace qjbconv
