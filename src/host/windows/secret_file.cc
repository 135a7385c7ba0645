#include "host/windows/secret_file.h"

#include <windows.h>

#include <string_view>

#include "base/failure.h"
#include "base/secret_line.h"
#include "host/windows/wide.h"
#include "host/windows/win32_failure.h"

namespace qjbconv::windows {
namespace {

[[noreturn]] void refuse(const std::u16string& name, std::u16string why) {
  throw Failure(failures::kPathFileAccess).in(name).because(std::move(why));
}

struct SecretHandle {
  HANDLE handle;
  ~SecretHandle() {
    if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  }
};

// Bytes and text that held the secret, wiped however they leave.
struct WipedBuffer {
  char bytes[kLongestSecret + 1];
  wchar_t text[kLongestSecret + 1];
  DWORD used = 0;
  ~WipedBuffer() {
    ::SecureZeroMemory(bytes, sizeof bytes);
    ::SecureZeroMemory(text, sizeof text);
  }
};

}  // namespace

std::u16string readSecretFirstLine(const std::u16string& name) {
  // A link is opened as itself, to be refused, never followed.
  SecretHandle file{
      ::CreateFileW(wide(name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
  if (file.handle == INVALID_HANDLE_VALUE) failWithLastError(false, name);
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(file.handle) != FILE_TYPE_DISK ||
      !::GetFileInformationByHandle(file.handle, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
    refuse(name, u"it is not a plain file");
  WipedBuffer buffer;
  while (buffer.used < sizeof buffer.bytes) {
    DWORD got = 0;
    if (!::ReadFile(file.handle, buffer.bytes + buffer.used, sizeof buffer.bytes - buffer.used,
                    &got, nullptr))
      failWithLastError(false, name);
    if (got == 0) break;
    buffer.used += got;
    if (holdsALineEnd({buffer.bytes, buffer.used})) break;
  }
  const std::string_view line = secretFirstLine({buffer.bytes, buffer.used}, name);
  const int units = ::MultiByteToWideChar(CP_ACP, 0, line.data(), static_cast<int>(line.size()),
                                          buffer.text, static_cast<int>(kLongestSecret));
  return std::u16string(reinterpret_cast<const char16_t*>(buffer.text),
                        static_cast<std::size_t>(units > 0 ? units : 0));
}

}  // namespace qjbconv::windows
