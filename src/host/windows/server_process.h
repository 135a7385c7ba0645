#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>

namespace qjbconv::windows {

// The word processor's process of this run, tied to it: the process is put into a job
// object that ends its processes when its last handle closes, and that handle is this
// process's own (not inherited), so the word processor ends when the run ends, however the
// run ends. The process is found by its main window, whose title the run set to a text of
// its own ("Caption"): a word processor of the user's, started by anybody else, never
// has that title.
class ServerProcess {
 public:
  ServerProcess();
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Ties the process of the top window of class `windowClass` titled `title`, looked for
  // until `deadline` (a server may show its window a moment after it answers); false when
  // none is found or it is this process (an in-process server).
  bool tie(const wchar_t* windowClass, const std::wstring& title,
           std::chrono::steady_clock::time_point deadline);

  [[nodiscard]] bool tied() const;

  // The run asked the word processor to quit.
  void noteQuitAsked() { quitAsked_ = true; }
  [[nodiscard]] bool quitAsked() const { return quitAsked_; }

  // A call found the server's process gone.
  void noteGone() { gone_ = true; }
  [[nodiscard]] bool gone() const { return gone_; }

  // Ends the tied process now.
  void end();

  // Waits until the tied process has ended of itself, at most until `deadline`, then ends
  // it: a word processor that was asked to quit is given the time to do so.
  void awaitEnd(std::chrono::steady_clock::time_point deadline);

 private:
  HANDLE job_;
  mutable std::mutex mutex_;  // tied on the COM thread, ended from the one waiting for it
  HANDLE process_ = nullptr;
  std::atomic<bool> quitAsked_{false};
  std::atomic<bool> gone_{false};
};

// A title no other window has: the program's name, this process's id and a count of the
// time, "qjbconv-1234-5678".
[[nodiscard]] std::wstring uniqueWindowTitle();

}  // namespace qjbconv::windows
