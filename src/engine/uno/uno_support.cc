#include "engine/uno/uno_support.h"

#include <sys/statvfs.h>

#include <com/sun/star/task/ErrorCodeIOException.hpp>

#include "engine/uno/engine_error.h"
#include "posix/encoding.h"

namespace qjbconv::engine {

// sal_Unicode is a 16-bit unit of its own type outside the engine's source tree.
rtl::OUString toOUString(std::u16string_view text) {
  return rtl::OUString(reinterpret_cast<const sal_Unicode*>(text.data()),
                       static_cast<sal_Int32>(text.size()));
}

rtl::OUString utf8ToOUString(const std::string& utf8) {
  return OStringToOUString(rtl::OString(utf8.c_str(), static_cast<sal_Int32>(utf8.size())),
                           RTL_TEXTENCODING_UTF8);
}

std::u16string toU16(const rtl::OUString& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.getStr()),
                        static_cast<std::size_t>(text.getLength()));
}

css::beans::PropertyValue property(const char* name, const css::uno::Any& value) {
  css::beans::PropertyValue p;
  p.Name = rtl::OUString::createFromAscii(name);
  p.Value = value;
  return p;
}

Properties properties(const std::vector<css::beans::PropertyValue>& values) {
  return Properties(values.data(), static_cast<sal_Int32>(values.size()));
}

namespace {

// UNO's exceptions are not polymorphic: the one being handled is thrown again to be
// caught as what it is.
EngineErrorMeaning meaningOfCaught() {
  try {
    throw;
  } catch (const css::task::ErrorCodeIOException& coded) {
    return meaningOfEngineError(static_cast<std::uint32_t>(coded.ErrCode));
  } catch (...) {
    return {failures::kAutomationError, kEngineFailed, false};
  }
}

// The engine tells a full folder of its own as a failed write or a general error as often
// as it tells it as one of space: work that failed where its temporary folder has less
// room left than this is taken for that folder being full. (What the engine wrote there
// before it failed, it has removed again.)
constexpr unsigned long long kLeastRoomTheEngineNeeds = 1024 * 1024;

bool isFull(const std::filesystem::path& folder) {
  struct statvfs room {};
  if (::statvfs(folder.c_str(), &room) != 0) return false;
  return static_cast<unsigned long long>(room.f_bavail) * room.f_frsize < kLeastRoomTheEngineNeeds;
}

// The caller's temporary folder that holds the engine's, which is the one a caller can
// free or change.
Failure temporaryFolderIsFull(const std::filesystem::path& scratch) {
  const auto folder = posix::fromAnsi(scratch.parent_path().string());
  return Failure(failures::kAutomationError,
                 u"the temporary folder " + folder +
                     u" is full (free space there, or set TMPDIR to a folder with room)")
      .in(u"the temporary folder " + folder);
}

}  // namespace

std::u16string automationErrorText(const css::uno::Exception& /*error*/) {
  return meaningOfCaught().cause;
}

std::optional<Failure> fullTemporaryFolder(const std::filesystem::path& scratch) {
  if (scratch.empty() || !isFull(scratch)) return std::nullopt;
  return temporaryFolderIsFull(scratch);
}

Failure automationFailure(const css::uno::Exception& /*error*/,
                          const std::filesystem::path& scratch) {
  const auto meaning = meaningOfCaught();
  if (meaning.outOfSpace) return temporaryFolderIsFull(scratch);
  if (auto full = fullTemporaryFolder(scratch)) return std::move(*full);
  return Failure(meaning.failure, meaning.cause);
}

}  // namespace qjbconv::engine
