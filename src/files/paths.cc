#include "files/paths.h"

#include "base/failure.h"
#include "text/extract.h"
#include "text/pattern.h"
#include "text/search.h"
#include "text/slice.h"

namespace qjbconv::files {
namespace {

bool isStrippableExtension(const std::u16string& extension) {
  if (extension.size() <= 6) {
    for (const auto* pattern : {u".VLX#", u".VLX_*", u".VLX##", u".PW381", u".716"}) {
      if (text::matchesPattern(extension, pattern)) return true;
    }
  }
  return extension.size() == 4 && text::matchesPattern(extension, u".???");
}

bool tryProbeFile(FileSystem& files, const std::u16string& probe) {
  FileSystem::Handle handle;
  try {
    handle = files.createFile(probe);
  } catch (const Failure&) {
    return false;
  }
  try {
    files.close(handle);
  } catch (const Failure&) {
  }
  try {
    files.deleteMatching(probe);
  } catch (const Failure&) {
  }
  return true;
}

}  // namespace

std::u16string folderPart(const std::u16string& path) {
  if (path.empty()) return {};
  text::Position last = 0;
  for (text::Position p = text::findFrom(path, u"\\"); p > 0;
       p = text::findFrom(path, u"\\", p + 1)) {
    last = p;
  }
  if (last > 0) return text::left(path, last);
  return text::left(path, text::findFrom(path, u":"));
}

std::u16string bareName(const std::u16string& path) {
  const std::u16string folder = folderPart(path);
  if (text::equalsNoCase(path, folder)) return {};
  std::u16string name = text::extractBetween(path, folder, u"", false);
  const auto dot = name.rfind(u'.');
  if (dot != std::u16string::npos && dot >= 1) {
    if (isStrippableExtension(text::upperCase(std::u16string_view(name).substr(dot))))
      name.resize(dot);
  }
  return name;
}

std::u16string prepareWorkingFolder(FileSystem& files) {
  static const std::u16string kProbe = u"Temp\\DUMMY.WMF";
  if (tryProbeFile(files, kProbe)) return u"Temp\\";
  try {
    files.createFolder(u"Temp");
  } catch (const Failure&) {
  }
  // One more try after creating the folder; a folder that still refuses the probe file
  // is not usable, and the caller is told so by an empty answer.
  return tryProbeFile(files, kProbe) ? u"Temp\\" : std::u16string();
}

}  // namespace qjbconv::files
