#include "fakes/fake_file_system.h"

#include <algorithm>

#include "base/failure.h"
#include "base/first_failure.h"
#include "base/first_line.h"
#include "base/utf8.h"
#include "base/wildcard.h"

namespace qjbconv::testing {

std::u16string FakeFileSystem::normal(const std::u16string& name) {
  std::u16string out = name;
  std::replace(out.begin(), out.end(), u'/', u'\\');
  return out;
}

std::u16string FakeFileSystem::parentOf(const std::u16string& normalName) {
  const auto slash = normalName.rfind(u'\\');
  return slash == std::u16string::npos ? std::u16string() : normalName.substr(0, slash);
}

std::u16string FakeFileSystem::leafOf(const std::u16string& normalName) {
  const auto slash = normalName.rfind(u'\\');
  return slash == std::u16string::npos ? normalName : normalName.substr(slash + 1);
}

void FakeFileSystem::addFolder(const std::u16string& name) {
  for (std::u16string folder = normal(name); !folder.empty(); folder = parentOf(folder)) {
    folders_.insert(folder);
  }
}

void FakeFileSystem::addFile(const std::u16string& name, const std::u16string& content,
                             Attributes attributes) {
  const auto normalName = normal(name);
  if (!parentOf(normalName).empty()) addFolder(parentOf(normalName));
  files_[normalName] = {content, attributes};
}

bool FakeFileSystem::exists(const std::u16string& name) const {
  return files_.count(normal(name)) > 0;
}

bool FakeFileSystem::folderExists(const std::u16string& name) const {
  return folders_.count(normal(name)) > 0;
}

std::u16string FakeFileSystem::content(const std::u16string& name) const {
  const auto it = files_.find(normal(name));
  return it == files_.end() ? std::u16string() : it->second.content;
}

void FakeFileSystem::failOn(Op op, const std::u16string& name, int number) {
  injected_[{op, name}] = number;
}

void FakeFileSystem::throwIfInjected(Op op, const std::u16string& name) const {
  const auto it = injected_.find({op, name});
  if (it != injected_.end()) throw Failure(it->second);
}

bool FakeFileSystem::parentExists(const std::u16string& normalName) const {
  const auto parent = parentOf(normalName);
  return parent.empty() || folders_.count(parent) > 0;
}

std::u16string FakeFileSystem::readFirstLine(const std::u16string& name) {
  reads.push_back(name);
  throwIfInjected(Op::kRead, name);
  const auto normalName = normal(name);
  const auto it = files_.find(normalName);
  if (it == files_.end()) {
    if (folders_.count(normalName))
      throw Failure(failures::kPathFileAccess).in(name).because(u"it is a folder");
    throw Failure(parentExists(normalName) ? failures::kFileNotFound : failures::kPathNotFound);
  }
  const auto& content = it->second.content;
  if (content.empty()) throw Failure(failures::kInputPastEnd).in(name).because(u"it is empty");
  // Its content stands for bytes of one unit each, read as the hosts read them (a unit past
  // a byte stands for a character that is no mark and no line end); an unmarked line's
  // bytes are its characters.
  FirstLine line(
      lineFeedEndsLine ? FirstLine::Ends::kAlsoAtLineFeed : FirstLine::Ends::kAtCarriageReturn,
      kLongestFirstLine);
  // Content given as text may begin with the UTF-8 mark as a character.
  const std::u16string_view text =
      content.starts_with(u'\uFEFF') ? std::u16string_view(content).substr(1) : content;
  std::string bytes;
  for (const char16_t unit : text) bytes.push_back(unit <= 0xFF ? static_cast<char>(unit) : 'x');
  (void)line.take(bytes);
  if (line.tooLong()) throw firstLineTooLong(name);
  if (line.encoding() == TextEncoding::kUtf16LittleEndian ||
      line.encoding() == TextEncoding::kUtf16BigEndian)
    return line.utf16Text();
  if (line.encoding() == TextEncoding::kUtf8) return fromUtf8(line.bytes()).value_or(u"");
  return std::u16string(text.substr(0, line.bytes().size()));
}

std::u16string FakeFileSystem::readSecretFirstLine(const std::u16string& name) {
  const auto it = files_.find(normal(name));
  if (it != files_.end() && it->second.attributes.othersMayRead) {
    reads.push_back(name);
    throw Failure(failures::kPathFileAccess).in(name).because(u"others may read it");
  }
  // A secret's line ends at a line feed too, on every host.
  auto line = readFirstLine(name);
  line.resize(std::min(line.size(), line.find(u'\n')));
  if (line.empty())
    throw Failure(failures::kInputPastEnd).in(name).because(u"its first line is empty");
  return line;
}

std::vector<std::u16string> FakeFileSystem::plainMatches(
    const std::u16string& normalPattern) const {
  const auto folder = parentOf(normalPattern);
  const auto pattern = leafOf(normalPattern);
  std::vector<std::u16string> names;
  for (const auto& [name, file] : files_) {
    if (parentOf(name) != folder || file.attributes.hidden || file.attributes.system) continue;
    if (matchesWildcards(leafOf(name), pattern)) names.push_back(name);
  }
  return names;  // in name order, as the map holds them
}

std::u16string FakeFileSystem::findFirstPlainFile(const std::u16string& pattern) {
  lookups.push_back(pattern);
  throwIfInjected(Op::kFind, pattern);
  const auto names = plainMatches(normal(pattern));
  return names.empty() ? std::u16string() : leafOf(names.front());
}

std::int64_t FakeFileSystem::fileLength(const std::u16string& name) {
  throwIfInjected(Op::kLength, name);
  const auto it = files_.find(normal(name));
  if (it == files_.end()) throw Failure(failures::kFileNotFound);
  return static_cast<std::int64_t>(it->second.content.size());
}

void FakeFileSystem::deleteOne(const std::u16string& normalName) {
  const auto it = files_.find(normalName);
  if (it == files_.end()) throw Failure(failures::kFileNotFound);
  if (it->second.attributes.readOnly) throw Failure(failures::kPathFileAccess);
  files_.erase(it);
  removed.push_back(normalName);
}

void FakeFileSystem::deleteMatching(const std::u16string& name) {
  throwIfInjected(Op::kDelete, name);
  const auto normalName = normal(name);
  if (!hasWildcards(leafOf(normalName))) {
    deleteOne(normalName);
    return;
  }
  if (!parentExists(normalName)) throw Failure(failures::kPathNotFound);
  const auto names = plainMatches(normalName);
  if (names.empty()) throw Failure(failures::kFileNotFound);
  forEachKeepingFirstFailure(names, [&](const std::u16string& match) { deleteOne(match); });
}

FileSystem::Handle FakeFileSystem::createFile(const std::u16string& name) {
  throwIfInjected(Op::kCreate, name);
  const auto normalName = normal(name);
  if (!parentExists(normalName)) throw Failure(failures::kPathNotFound);
  if (folders_.count(normalName)) throw Failure(failures::kPathFileAccess);
  auto it = files_.find(normalName);
  if (it != files_.end() && it->second.attributes.readOnly)
    throw Failure(failures::kPathFileAccess);
  files_[normalName].content.clear();
  created.push_back(normalName);
  open_.insert(nextHandle_);
  return nextHandle_++;
}

void FakeFileSystem::close(Handle handle) {
  if (open_.erase(handle) == 0) throw Failure(failures::kBadFileName);
}

void FakeFileSystem::createFolder(const std::u16string& name) {
  throwIfInjected(Op::kCreateFolder, name);
  const auto normalName = normal(name);
  if (folders_.count(normalName) || files_.count(normalName))
    throw Failure(failures::kPathFileAccess);
  if (!parentExists(normalName)) throw Failure(failures::kPathNotFound);
  folders_.insert(normalName);
  foldersCreated.push_back(normalName);
}

bool FakeFileSystem::sameFile(const std::u16string& first, const std::u16string& second) {
  return normal(first) == normal(second) && files_.count(normal(first)) > 0;
}

std::u16string FakeFileSystem::resolvedName(const std::u16string& name) {
  const std::u16string whole = normal(name);
  if (whole.find(u"\\.") == std::u16string::npos) return name;  // nothing to take out
  std::vector<std::u16string> parts;
  std::size_t at = 0;
  for (;;) {
    const auto end = whole.find(u'\\', at);
    const std::u16string part = whole.substr(at, end - at);
    if (part == u"..") {
      if (parts.size() > 1) parts.pop_back();
    } else if (part != u"." || parts.empty()) {
      parts.push_back(part);
    }
    if (end == std::u16string::npos) break;
    at = end + 1;
  }
  std::u16string resolved;
  for (std::size_t i = 0; i < parts.size(); ++i) resolved += (i ? u"\\" : u"") + parts[i];
  return resolved;
}

}  // namespace qjbconv::testing
