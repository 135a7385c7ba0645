#pragma once

#include <com/sun/star/io/XOutputStream.hpp>
#include <cppuhelper/implbase1.hxx>

#include <mutex>

namespace qjbconv::engine {

// What the engine writes of an output, received over the bridge into a file of ours (the
// output's staged file): the engine is handed no name to write, so it can neither follow
// a link nor leave a file anywhere, and what it writes depends on no place of its own.
class OutputFileStream : public cppu::WeakImplHelper1<com::sun::star::io::XOutputStream> {
 public:
  explicit OutputFileStream(int fd) : fd_(fd) {}

  void SAL_CALL writeBytes(const com::sun::star::uno::Sequence<sal_Int8>& bytes) override;
  void SAL_CALL flush() override {}
  void SAL_CALL closeOutput() override;

  // The number of the first write that failed; 0 when none did.
  [[nodiscard]] int error() const;
  // Whether the engine wrote anything or closed the stream: it wrote an output, if empty.
  [[nodiscard]] bool used() const;

 private:
  const int fd_;  // held, not owned
  mutable std::mutex mutex_;
  int error_ = 0;
  bool used_ = false;
};

}  // namespace qjbconv::engine
