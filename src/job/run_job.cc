#include "job/run_job.h"

#include <algorithm>
#include <string>

#include "base/utf8.h"
#include "base/wildcard.h"
#include "files/probe.h"
#include "job/conversion.h"
#include "job/pdf_options.h"
#include "job/why_not_converted.h"
#include "platform/word_object_model.h"
#include "records/record_codec.h"
#include "records/record_grid.h"
#include "text/edit.h"
#include "text/numeric.h"

namespace qjbconv::job {
namespace {

struct Job {
  bool present = false;  // a job file was found
  std::u16string input;
  std::u16string output;
  std::int32_t formatCode = 0;
  bool pdf = false;
};

// The fields after the fourth are ignored, so the line is split only that far: a line of
// a million separators costs no more than a short one. (A leading "|" drops an empty first
// field, so the fourth field may end at the fifth separator.)
std::u16string upToTheFieldsRead(std::u16string line) {
  std::size_t at = 0;
  for (int separators = 0; separators < 5; ++separators) {
    at = line.find(u'|', at);
    if (at == std::u16string::npos) return line;
    ++at;
  }
  line.resize(at);
  return line;
}

// The first line of the job file; a failure names the job file and why it could not be read.
std::u16string readJobLine(FileSystem& files, const std::u16string& jobFile) {
  try {
    return files.readFirstLine(jobFile);
  } catch (Failure& failure) {
    const std::u16string why = failure.cause().empty() ? failure.explanation() : failure.cause();
    failure.in(u"cannot read the job file " + shownInALine(files.shownName(jobFile)));
    failure.because(why);
    throw;
  }
}

Job readJob(Platform& platform, bool& uncHostUnreachable, const std::u16string& jobFile) {
  Job job;
  FileSystem& files = platform.files;
  if (!files::probeFile(files, uncHostUnreachable, jobFile, false)) return job;
  job.present = true;
  std::u16string compo = upToTheFieldsRead(readJobLine(files, jobFile)) + u"|" + u"\r\n";
  RecordGrid fields(5, 1);
  records::loadOrWriteRecords(compo, fields, 1, platform.ui);
  // Each name is resolved once, as the system will use it, and every later step (the
  // refusals, the removal, the conversion and the save) gets that same name.
  job.input = files.resolvedName(text::trimSpaces(fields.cell(1, 1)));
  job.output = files.resolvedName(text::trimSpaces(fields.cell(2, 1)));
  try {
    job.formatCode = text::roundToInt32(text::numericValue(fields.cell(3, 1)));
  } catch (Failure& failure) {
    failure.in(u"the format code " + shownInALine(text::trimSpaces(fields.cell(3, 1))) + u" in " +
               shownInALine(files.shownName(jobFile)) + u" is out of range");
    throw;
  }
  job.pdf = text::numericValue(fields.cell(4, 1)) != 0;
  return job;
}

// No system names a file with a NUL character, and each would take the name as ending
// there, which is another file's name: a job line that holds one is refused as written.
std::u16string refusedName(const Job& job) {
  static constexpr char16_t kHoldsNul[] = u": the name holds a NUL character";
  const auto holdsNul = [](const std::u16string& name) {
    return name.find(u'\0') != std::u16string::npos;
  };
  if (holdsNul(job.input)) return u"cannot convert " + shownInALine(job.input) + kHoldsNul;
  if (holdsNul(job.output)) return u"cannot write " + shownInALine(job.output) + kHoldsNul;
  return {};
}

// The converter's own files are never an output: writing over the program would delete
// it, and an output named like the job file would be deleted as the job file. Nor is
// anything but a plain file (or a link to one) replaced: a device or a pipe under the
// output's name, or behind a link of that name (/proc/self/fd/1), is something else's,
// which a document must not take the place of.
std::u16string refusedOutput(FileSystem& files, const Job& job, const std::u16string& jobFile) {
  if (job.output.empty()) return {};
  if (files.holdsOtherThanAFile(job.output)) {
    return u"cannot write " + shownInALine(files.shownName(job.output)) +
           (files.isFolder(job.output) ? u": it is a folder" : u": it is not a plain file");
  }
  if (files.sameFile(job.output, files.executablePath()))
    return u"cannot write " + shownInALine(job.output) + u": it is the converter's own program";
  if (files.sameFile(job.output, jobFile))
    return u"cannot write " + shownInALine(job.output) + u": it is the job file";
  return {};
}

// The stale output goes before the conversion, but a job line never deletes by pattern,
// and never deletes the very document it is asked to convert.
bool mayRemoveOutput(FileSystem& files, const Job& job) {
  return !hasWildcards(job.output) && !files.sameFile(job.output, job.input);
}

// The job's settings from the environment: the PDF settings, and the password from the
// password file when one is named. A setting that cannot be used is the caller's line.
struct JobSettings {
  ConversionSettings conversion;
  std::u16string why;
  // The password is wiped once the job is done with it (the run may end without
  // destructors: so also where the conversion is done).
  void wipePassword() {
    if (conversion.password)
      std::fill(conversion.password->begin(), conversion.password->end(), u'\0');
  }
  ~JobSettings() { wipePassword(); }
};

void readSettings(FileSystem& files, const Job& job, JobSettings& settings) {
  const std::u16string document = u"cannot convert " + shownInALine(job.input) + u": ";
  PdfSettings pdf = readPdfSettings(processEnvironment);
  if (!pdf.why.empty()) {
    settings.why = document + pdf.why;
    return;
  }
  settings.conversion.pdf = std::move(pdf.options);
  const auto passwordFile = processEnvironment(kPasswordFileSetting);
  if (!passwordFile || passwordFile->empty()) return;
  const auto name = fromUtf8(*passwordFile);
  if (!name) {
    settings.why = document + u"the setting QJBCONV_PASSWORD_FILE is not UTF-8 text";
    return;
  }
  try {
    settings.conversion.password = files.readSecretFirstLine(*name);
  } catch (const Failure& failure) {
    settings.why = document + u"cannot use the password file " +
                   shownInALine(files.shownName(*name)) + u": " +
                   (failure.cause().empty() ? failure.description() : failure.cause());
  }
}

}  // namespace

void runJob(Platform& platform, bool& uncHostUnreachable) {
  FileSystem& files = platform.files;
  const std::u16string jobFile = files.executableFolder() + u"\\" + kJobFileName;
  const Job job = readJob(platform, uncHostUnreachable, jobFile);
  std::u16string why = refusedName(job);
  if (why.empty()) why = refusedOutput(files, job, jobFile);
  JobSettings settings;
  if (why.empty() && job.present && !job.input.empty()) {
    // Before anything is touched: a setting that cannot be used leaves the old output too.
    readSettings(files, job, settings);
    why = settings.why;
  }
  if (why.empty() && mayRemoveOutput(files, job))
    files::removeFilesQuietly(files, Variant::text(job.output));
  if (!why.empty()) {
    // Refused before anything was touched.
  } else if (files::probeFile(files, uncHostUnreachable, job.input, false)) {
    // The PDF flag travels with the job and has no effect: the code alone picks the format.
    if (settings.conversion.pdf.any() && job.formatCode != kSaveFormatPdf)
      platform.ui.tellCaller(pdfSettingsIgnored(settings.conversion.pdf, job.formatCode));
    why = convertDocument(files, uncHostUnreachable, platform.automation, job.input, job.output,
                          job.formatCode, settings.conversion)
              .why;
    settings.wipePassword();
  } else if (job.present) {
    why = job.input.empty() ? nothingToConvert()
          : files.isFolder(job.input)
              ? notADocument(job.input)
              : whyNotConverted(Stage::kProbe, job.input, job.output, nullptr);
  }
  files::removeFilesQuietly(files, Variant::text(jobFile));
  // A job that was handled but not converted says why and ends with status 2.
  if (!why.empty()) platform.ui.tellCaller(why);
  platform.process.end(why.empty() ? 0 : 2);
}

}  // namespace qjbconv::job
