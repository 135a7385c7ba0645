#include "engine/uno/output_file_stream.h"

#include <com/sun/star/io/IOException.hpp>

#include <cerrno>
#include <string_view>

#include "posix/write_all.h"

namespace qjbconv::engine {

void OutputFileStream::writeBytes(const com::sun::star::uno::Sequence<sal_Int8>& bytes) {
  const std::lock_guard lock(mutex_);
  used_ = true;
  if (error_ == 0 &&
      !posix::writeAll(fd_, std::string_view(reinterpret_cast<const char*>(bytes.getConstArray()),
                                             static_cast<std::size_t>(bytes.getLength())))) {
    error_ = errno;
  }
  if (error_ != 0) throw com::sun::star::io::IOException("the output could not be written");
}

void OutputFileStream::closeOutput() {
  const std::lock_guard lock(mutex_);
  used_ = true;
}

int OutputFileStream::error() const {
  const std::lock_guard lock(mutex_);
  return error_;
}

bool OutputFileStream::used() const {
  const std::lock_guard lock(mutex_);
  return used_;
}

}  // namespace qjbconv::engine
