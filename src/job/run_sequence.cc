#include "job/run_sequence.h"

#include <string>

#include "job/form1.h"
#include "platform/wildcard.h"
#include "records/record_grid.h"
#include "text/edit.h"
#include "text/numeric.h"

namespace qjbconv {
namespace {

struct Job {
  std::u16string input;
  std::u16string output;
  std::int32_t formatCode = 0;
  bool pdf = false;
};

Job readJob(Form1& form, FileSystem& files, const std::u16string& jobFile) {
  Job job;
  if (!form.Esiste(jobFile)) return job;
  std::u16string compo = files.readFirstLine(jobFile) + u"|" + u"\r\n";
  RecordGrid fields(5, 1);
  form.Carico_167(compo, fields, 1);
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

void runJob(Form1& form, Platform& platform) {
  const std::u16string jobFile = platform.files.executableFolder() + u"\\" + kJobFileName;
  const Job job = readJob(form, platform.files, jobFile);
  if (mayRemoveOutput(platform.files, job)) form.CancellaFile(Variant::text(job.output));
  if (form.Esiste(job.input)) form.ConvertRTFtoDOCX(job.input, job.output, job.formatCode, job.pdf);
  form.CancellaFile(Variant::text(jobFile));
  platform.process.end(0);
}

}  // namespace qjbconv
