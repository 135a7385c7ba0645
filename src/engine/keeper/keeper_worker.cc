#include "engine/keeper/keeper_worker.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace qjbconv::engine {

LoopInbox::LoopInbox() : ready_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (!ready_) throw std::system_error(errno, std::generic_category(), "eventfd");
}

void LoopInbox::post(std::function<void()> continuation) {
  {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(continuation));
  }
  const std::uint64_t one = 1;
  (void)!::write(ready_.get(), &one, sizeof one);
}

std::vector<std::function<void()>> LoopInbox::take() {
  std::uint64_t count = 0;
  (void)!::read(ready_.get(), &count, sizeof count);
  std::lock_guard lock(mutex_);
  return std::exchange(posted_, {});
}

Worker::Worker(LoopInbox& inbox) : inbox_(inbox), thread_([this] { work(); }) {}

Worker::~Worker() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  handed_.notify_one();
  thread_.join();
}

void Worker::hand(Job job) {
  {
    std::lock_guard lock(mutex_);
    job_ = std::move(job);
  }
  handed_.notify_one();
}

void Worker::work() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      handed_.wait(lock, [&] { return ending_ || job_; });
      if (!job_) return;  // ending, with nothing under way
      job = std::exchange(job_, nullptr);
    }
    inbox_.post(job());
  }
}

}  // namespace qjbconv::engine
