#include "files/probe.h"

#include "base/failure.h"
#include "text/pattern.h"

namespace qjbconv::files {

bool isNumericAddressNetworkName(const std::u16string& name) {
  return text::matchesPattern(name, u"\\\\###.##*");
}

bool probeFile(FileSystem& files, bool& uncHostUnreachable, const std::u16string& name,
               bool nonEmpty) {
  if (name.empty() || name.back() == u'\\') return false;
  const bool numericHost = isNumericAddressNetworkName(name);
  if (numericHost && uncHostUnreachable) return false;

  // The host answered "bad file name" for a numeric address: remember it, skip the rest.
  auto unreachable = [&](const Failure& failure) {
    return numericHost && failure.number() == failures::kBadFileName;
  };

  bool found = false;
  try {
    found = !files.findFirstPlainFile(name).empty();
  } catch (const Failure& failure) {
    if (unreachable(failure)) {
      uncHostUnreachable = true;
      return false;
    }
  }
  if (found && nonEmpty) {
    try {
      if (files.fileLength(name) == 0) found = false;
    } catch (const Failure& failure) {
      if (unreachable(failure)) {
        uncHostUnreachable = true;
        return false;
      }
      found = false;
    }
  }
  uncHostUnreachable = false;
  return found;
}

void removeFilesQuietly(FileSystem& files, const Variant& name) {
  std::u16string text;
  try {
    text = name.toText();
  } catch (const Failure&) {
    return;  // no text form: nothing to delete
  }
  if (text.empty()) return;
  try {
    files.deleteMatching(text);
  } catch (const Failure&) {
    // A file that cannot be removed is left as it is; the caller is not told.
  }
}

}  // namespace qjbconv::files
