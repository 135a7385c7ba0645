// The whole run on the fake platform, with the fuzzer's bytes as WORK.QJB. The first
// byte picks how the word processor behaves (which member fails, its version); the rest
// is the job file.
//
// Properties, beyond "no crash, no leak, no undefined behaviour":
// - the run ends: either normally (status 0 when converted; 2, with one line telling
//   the caller why, when not) or with a Failure, the unhandled failure the program entry
//   reports; no other exception escapes;
// - every automation object is released, whatever happened;
// - the job file is gone exactly when the run ended normally (or when the job line
//   named it as its output, which the run removes as a stale output);
// - nothing is removed that the job did not name: only the job file and the output
//   path as written.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/failure.h"
#include "fakes/fake_platform.h"
#include "fuzz_check.h"
#include "job/form1.h"
#include "posix/encoding.h"

namespace {

using qjbconv::Failure;
using qjbconv::Form1;
using qjbconv::testing::FakeFileSystem;
using qjbconv::testing::FakePlatform;

constexpr char16_t kJobFile[] = u"C:\\app\\WORK.QJB";

const char16_t* const kFailingMember[] = {u"",         u"Word.Application", u"Visible", u"Version",
                                          u"Open",     u"SaveAs2",          u"Close",   u"Quit",
                                          u"Documents"};

// The job line's field `n` (1-based) as a plain reading of the format gives it: the first
// line ends at a carriage return, fields end with "|", a leading "|" drops the empty
// first field, the character 1 stands for CR LF, spaces around are trimmed.
std::u16string jobField(const std::u16string& content, std::size_t n) {
  const std::u16string line = content.substr(0, content.find(u'\r')) + u"|";
  std::vector<std::u16string> fields;
  std::size_t start = 0;
  for (std::size_t bar = line.find(u'|'); bar != std::u16string::npos;
       bar = line.find(u'|', start)) {
    if (bar > 0) fields.push_back(line.substr(start, bar - start));
    start = bar + 1;
  }
  if (n > fields.size()) return {};
  std::u16string field;
  for (char16_t c : fields[n - 1]) {
    if (c == u'\x01') {
      field += u"\r\n";
    } else {
      field += c;
    }
  }
  const auto first = field.find_first_not_of(u' ');
  if (first == std::u16string::npos) return {};
  return field.substr(first, field.find_last_not_of(u' ') - first + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t knobs = data[0];
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  FakePlatform fake;
  fake.files.exeFolder = u"C:\\app";
  fake.files.addFile(u"C:\\docs\\in.rtf", u"{\\rtf1 words}");
  fake.files.addFile(u"C:\\docs\\out.docx", u"stale");
  fake.files.addFile(u"C:\\docs\\keep.txt", u"keep");
  const std::u16string content = qjbconv::posix::decodeLine(bytes);
  fake.files.addFile(kJobFile, content);
  const auto member = kFailingMember[knobs % std::size(kFailingMember)];
  if (*member)
    fake.automation.failAt(member, qjbconv::failures::kAutomationError, (knobs >> 4) & 3);
  if (knobs & 0x80) fake.automation.version = qjbconv::Variant::text(u"11.0");

  bool ended = false;
  try {
    Form1 form(fake.platform);
    form.Form_Load();
    ended = true;
  } catch (const Failure&) {
    // The unhandled failure: reported by the program entry.
  }

  FUZZ_CHECK(fake.automation.liveObjects() == 0);
  // Ended normally: status 0 when converted (nothing told), 2 after one line of why.
  if (ended) {
    FUZZ_CHECK(fake.process.endings.size() == 1);
    FUZZ_CHECK(fake.process.endings[0] == (fake.ui.toldCaller.empty() ? 0 : 2));
    FUZZ_CHECK(fake.ui.toldCaller.size() <= 1);
  } else {
    FUZZ_CHECK(fake.process.endings.empty());
  }

  // Only the job file and the output path, as the system resolves the name ("." and ".."
  // taken out), may go; the input the job converts never goes, also when the output path
  // names it.
  // The fields as the run read them: a content that begins with a byte-order mark is read
  // in the encoding it names.
  std::u16string line = content;
  try {
    FakeFileSystem scratch;
    scratch.addFile(kJobFile, content);
    line = scratch.readFirstLine(kJobFile);
  } catch (const Failure&) {
    // Not read: the run stopped before any removal.
  }
  const std::u16string input = FakeFileSystem::normal(fake.files.resolvedName(jobField(line, 1)));
  const std::u16string output = FakeFileSystem::normal(fake.files.resolvedName(jobField(line, 2)));
  for (const auto& removed : fake.files.removed) {
    FUZZ_CHECK(removed == kJobFile || (removed == output && removed != input));
  }
  const bool jobFileGone = !fake.files.exists(kJobFile);
  if (ended) FUZZ_CHECK(jobFileGone);
  if (!ended && jobFileGone) FUZZ_CHECK(output == kJobFile);
  return 0;
}
