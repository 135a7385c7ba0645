#include "job/run_sequence.h"

#include <string>

#include "base/wildcard.h"
#include "files/probe.h"
#include "job/conversion.h"
#include "records/record_codec.h"
#include "records/record_grid.h"
#include "text/edit.h"
#include "text/numeric.h"

namespace qjbconv::job {
namespace {

struct Job {
  std::u16string input;
  std::u16string output;
  std::int32_t formatCode = 0;
  bool pdf = false;
};

Job readJob(Platform& platform, bool& uncHostUnreachable, const std::u16string& jobFile) {
  Job job;
  FileSystem& files = platform.files;
  if (!files::probeFile(files, uncHostUnreachable, jobFile, false)) return job;
  std::u16string compo = files.readFirstLine(jobFile) + u"|" + u"\r\n";
  RecordGrid fields(5, 1);
  records::loadOrWriteRecords(compo, fields, 1, platform.ui);
  job.input = text::trimSpaces(fields.cell(1, 1));
  job.output = text::trimSpaces(fields.cell(2, 1));
  job.formatCode = text::roundToInt32(text::numericValue(fields.cell(3, 1)));
  job.pdf = text::numericValue(fields.cell(4, 1)) != 0;
  return job;
}

// The stale output goes before the conversion, but a job line never deletes by pattern,
// and never deletes the very document it is asked to convert.
bool mayRemoveOutput(FileSystem& files, const Job& job) {
  return !hasWildcards(job.output) && !files.sameFile(job.output, job.input);
}

}  // namespace

void runJob(Platform& platform, bool& uncHostUnreachable) {
  FileSystem& files = platform.files;
  const std::u16string jobFile = files.executableFolder() + u"\\" + kJobFileName;
  const Job job = readJob(platform, uncHostUnreachable, jobFile);
  if (mayRemoveOutput(files, job)) files::removeFilesQuietly(files, Variant::text(job.output));
  if (files::probeFile(files, uncHostUnreachable, job.input, false)) {
    // The PDF flag travels with the job and has no effect: the code alone picks the format.
    convertDocument(files, uncHostUnreachable, platform.automation, job.input, job.output,
                    job.formatCode);
  }
  files::removeFilesQuietly(files, Variant::text(jobFile));
  platform.process.end(0);
}

}  // namespace qjbconv::job
