#include "job/why_not_converted.h"

#include "base/line_text.h"

namespace qjbconv::job {
namespace {

// Failures that say why a file could not be written, rather than anything about the
// document.
bool isAboutTheFileSystem(int number) {
  switch (number) {
    case failures::kBadFileName:
    case failures::kFileNotFound:
    case failures::kFileAlreadyOpen:
    case failures::kDeviceIo:
    case failures::kFileExists:
    case failures::kDiskFull:
    case failures::kTooManyFiles:
    case failures::kDeviceUnavailable:
    case failures::kPermissionDenied:
    case failures::kDiskNotReady:
    case failures::kPathFileAccess:
    case failures::kPathNotFound:
      return true;
    default:
      return false;
  }
}

// A description as the middle of a sentence: "Permission denied" reads "permission
// denied"; a first word with other capitals ("ActiveX", "HTML") stays as it is.
std::u16string inSentence(std::u16string text) {
  const auto isCapital = [](char16_t c) { return c >= u'A' && c <= u'Z'; };
  if (text.empty() || !isCapital(text[0])) return text;
  for (std::size_t i = 1; i < text.size() && text[i] != u' '; ++i) {
    if (isCapital(text[i])) return text;
  }
  text[0] = static_cast<char16_t>(text[0] - u'A' + u'a');
  return text;
}

constexpr std::size_t kShownFirst = 200, kShownLast = 100;

bool isTrailingSurrogate(char16_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Where the code point `count` code points after `from` (forwards) starts; the end when
// there are fewer.
std::size_t codePointsOn(const std::u16string& text, std::size_t from, std::size_t count) {
  while (from < text.size() && count > 0) {
    ++from;
    if (from < text.size() && isTrailingSurrogate(text[from])) ++from;
    --count;
  }
  return from;
}

}  // namespace

std::u16string shownInALine(const std::u16string& name) {
  // Few names are long: one that cannot be longer than the bound in code points is shown whole.
  if (name.size() <= kShownFirst + kShownLast) return escapedForALine(name);
  const std::size_t headEnd = codePointsOn(name, 0, kShownFirst);
  // The last 100 code points: counted back from the end, a surrogate pair as one.
  std::size_t tailStart = name.size();
  for (std::size_t count = 0; count < kShownLast && tailStart > headEnd; ++count) {
    --tailStart;
    if (tailStart > headEnd && isTrailingSurrogate(name[tailStart])) --tailStart;
  }
  if (tailStart <= headEnd) return escapedForALine(name);
  // Cut first, so that the bound counts the name's own characters, not their escapes.
  return escapedForALine(std::u16string_view(name).substr(0, headEnd)) + u"\u2026" +
         escapedForALine(std::u16string_view(name).substr(tailStart));
}

std::u16string whyNotConverted(Stage stage, const std::u16string& input,
                               const std::u16string& output, const Failure* failure) {
  // A word processor that could not be started, and knows what stopped it, says it all:
  // the document is not to blame. (An engine may start only when the document is opened.)
  if (failure && failure->number() == failures::kCannotCreateObject && !failure->context().empty())
    return failure->explanation();
  const std::u16string document = u"cannot convert " + shownInALine(input) + u": ";
  switch (stage) {
    case Stage::kProbe:
      return document + u"no such document";
    case Stage::kVersion:
      return document + u"the word processor is older than version 12";
    case Stage::kStart:
      // A word processor that came up and then failed says why itself.
      if (!failure || failure->number() == failures::kCannotCreateObject) {
        return document + u"the word processor cannot be started" +
               (failure ? u" (" + inSentence(failure->description()) + u")" : u"");
      }
      break;
    case Stage::kSave:
      if (output.empty()) return document + u"the job line names no output document";
      if (failure && isAboutTheFileSystem(failure->number()))
        return u"cannot write " + shownInALine(output) + u": " + inSentence(failure->description());
      break;
    case Stage::kOpen:
    case Stage::kFinish:
      break;
  }
  return document + (failure ? inSentence(failure->description()) : u"failed");
}

std::u16string notADocument(const std::u16string& input) {
  return u"cannot convert " + shownInALine(input) + u": it is a folder, not a document";
}

std::u16string nothingToConvert() {
  return u"nothing to convert: the job line names no input document";
}

}  // namespace qjbconv::job
