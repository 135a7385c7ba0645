#include "host/windows/windows_file_system.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/first_failure.h"
#include "base/first_line.h"
#include "base/utf8.h"
#include "base/wildcard.h"
#include "host/windows/secret_file.h"
#include "host/windows/wide.h"
#include "host/windows/win32_failure.h"

namespace qjbconv::windows {
namespace {

constexpr DWORD kNotPlain =
    FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

std::wstring folderOf(const std::wstring& name) {
  const auto slash = name.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : name.substr(0, slash + 1);
}

struct FindCloser {
  HANDLE handle;
  ~FindCloser() {
    if (handle != INVALID_HANDLE_VALUE) ::FindClose(handle);
  }
};

// The plain files that `pattern` matches, in name order. Nothing for a missing folder.
std::vector<std::wstring> plainMatches(const std::wstring& pattern) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data;
  FindCloser find{::FindFirstFileW(pattern.c_str(), &data)};
  if (find.handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
        error == ERROR_NO_MORE_FILES) {
      return names;
    }
    throw Failure(failureForWin32Error(error));
  }
  do {
    if ((data.dwFileAttributes & kNotPlain) == 0) names.emplace_back(data.cFileName);
  } while (::FindNextFileW(find.handle, &data));
  std::sort(names.begin(), names.end());
  return names;
}

struct HandleCloser {
  HANDLE handle;
  ~HandleCloser() {
    if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  }
};

// Bytes in the ANSI code page, as Windows reads an unmarked text file.
std::u16string inAnsiCodePage(const std::string& bytes) {
  if (bytes.empty()) return {};
  const int units =
      ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring text(static_cast<std::size_t>(units), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(),
                        units);
  return narrow16(text);
}

}  // namespace

WindowsFileSystem::~WindowsFileSystem() {
  for (auto& [id, handle] : open_) ::CloseHandle(handle);
}

std::u16string WindowsFileSystem::executableFolder() {
  std::wstring path = windows::wide(executablePath());
  std::wstring folder = path.substr(0, path.find_last_of(L'\\'));
  if (folder.size() == 2 && folder[1] == L':') folder += L'\\';  // the root of a drive
  return narrow16(folder);
}

std::u16string WindowsFileSystem::executablePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) failWithLastError();
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  return narrow16(path);
}

std::u16string WindowsFileSystem::readFirstLine(const std::u16string& name) {
  HandleCloser file{::CreateFileW(wide(name).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (file.handle == INVALID_HANDLE_VALUE) {
    if (isFolder(name))
      throw Failure(failures::kPathFileAccess).in(name).because(u"it is a folder");
    failWithLastError(false, name);
  }
  FirstLine line(FirstLine::Ends::kAtCarriageReturn, kLongestFirstLine);
  char chunk[4096];
  bool any = false;
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file.handle, chunk, sizeof chunk, &got, nullptr))
      failWithLastError(false, name);
    if (got == 0) break;
    any = true;
    if (!line.take(std::string_view(chunk, got))) break;
  }
  if (!any) throw Failure(failures::kInputPastEnd).in(name).because(u"it is empty");
  if (line.tooLong()) throw firstLineTooLong(name);
  switch (line.encoding()) {
    case TextEncoding::kUtf16LittleEndian:
    case TextEncoding::kUtf16BigEndian:
      return line.utf16Text();
    case TextEncoding::kUtf8:
      // Marked UTF-8 is read as UTF-8, whatever the code page; bytes that are not are
      // read in the code page, as an unmarked file is.
      if (auto text = fromUtf8(line.bytes())) return *std::move(text);
      break;
    case TextEncoding::kUnmarked:
      break;
  }
  return inAnsiCodePage(line.bytes());
}

std::u16string WindowsFileSystem::readSecretFirstLine(const std::u16string& name) {
  return windows::readSecretFirstLine(name);
}

std::u16string WindowsFileSystem::findFirstPlainFile(const std::u16string& pattern) {
  const auto names = plainMatches(wide(pattern));
  return names.empty() ? std::u16string() : narrow16(names.front());
}

std::int64_t WindowsFileSystem::fileLength(const std::u16string& name) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(wide(name).c_str(), GetFileExInfoStandard, &data))
    failWithLastError();
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) throw Failure(failures::kFileNotFound);
  return (static_cast<std::int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

void WindowsFileSystem::deleteMatching(const std::u16string& name) {
  const std::wstring native = wide(name);
  if (!hasWildcards(name)) {
    if (!::DeleteFileW(native.c_str())) failWithLastError();
    return;
  }
  const std::wstring folder = folderOf(native);
  if (!folder.empty() && ::GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES) {
    throw Failure(failures::kPathNotFound);
  }
  const auto names = plainMatches(native);
  if (names.empty()) throw Failure(failures::kFileNotFound);
  forEachKeepingFirstFailure(names, [&](const std::wstring& leaf) {
    if (!::DeleteFileW((folder + leaf).c_str())) failWithLastError();
  });
}

FileSystem::Handle WindowsFileSystem::createFile(const std::u16string& name) {
  // Windows refuses to replace a read-only file; say so the same way everywhere.
  const DWORD attributes = ::GetFileAttributesW(wide(name).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
    throw Failure(failures::kPathFileAccess);
  }
  const HANDLE handle = ::CreateFileW(wide(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) failWithLastError(/*creating=*/true);
  open_[next_] = handle;
  return next_++;
}

void WindowsFileSystem::close(Handle handle) {
  const auto it = open_.find(handle);
  if (it == open_.end()) throw Failure(failures::kBadFileName);
  const BOOL closed = ::CloseHandle(it->second);
  open_.erase(it);
  if (!closed) failWithLastError();
}

void WindowsFileSystem::createFolder(const std::u16string& name) {
  if (!::CreateDirectoryW(wide(name).c_str(), nullptr)) failWithLastError(/*creating=*/true);
}

bool WindowsFileSystem::isFolder(const std::u16string& name) {
  if (name.empty()) return false;
  const DWORD attributes = ::GetFileAttributesW(wide(name).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A folder, or a name the system serves as a device or a pipe ("NUL", "COM1",
// "\\.\pipe\x"): asked without opening the file for reading or writing.
bool WindowsFileSystem::holdsOtherThanAFile(const std::u16string& name) {
  if (name.empty()) return false;
  if (isFolder(name)) return true;
  HandleCloser file{::CreateFileW(wide(name).c_str(), 0,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr)};
  return file.handle != INVALID_HANDLE_VALUE && ::GetFileType(file.handle) != FILE_TYPE_DISK;
}

// Windows itself takes "." and ".." out of a name as text before it reaches the file
// system, so the full name it makes is the name every later step uses.
std::u16string WindowsFileSystem::resolvedName(const std::u16string& name) {
  if (name.empty()) return name;
  const std::wstring asWide = wide(name);
  const DWORD size = ::GetFullPathNameW(asWide.c_str(), 0, nullptr, nullptr);
  if (size == 0) return name;
  std::wstring full(size, L'\0');
  const DWORD length = ::GetFullPathNameW(asWide.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) return name;
  full.resize(length);
  return std::u16string(full.begin(), full.end());
}

bool WindowsFileSystem::sameFile(const std::u16string& first, const std::u16string& second) {
  auto identify = [](const std::u16string& name, BY_HANDLE_FILE_INFORMATION& info) {
    if (name.empty()) return false;
    HandleCloser file{::CreateFileW(wide(name).c_str(), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
    return file.handle != INVALID_HANDLE_VALUE && ::GetFileInformationByHandle(file.handle, &info);
  };
  BY_HANDLE_FILE_INFORMATION a{}, b{};
  return identify(first, a) && identify(second, b) &&
         a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

}  // namespace qjbconv::windows
