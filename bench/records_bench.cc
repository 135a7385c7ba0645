// Loading and writing record text; bench/records.sh runs this beside Python's csv reader.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "bench_support.h"
#include "records/record_codec.h"
#include "text/search.h"

namespace qjbconv::bench {

std::u16string recordText(int records, int fields) {
  if (const char* path = std::getenv("QJBCONV_RECORDS_FILE")) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const std::string ascii = bytes.str();  // the generator writes ASCII only
    return std::u16string(ascii.begin(), ascii.end());
  }
  std::u16string text;
  for (int r = 0; r < records; ++r) {
    for (int f = 0; f < fields; ++f) {
      const std::string field = "f" + std::to_string((r * 7 + f) % 1000);
      text.append(field.begin(), field.end());
      text += u'|';
    }
    text += u"\r\n";
  }
  return text;
}

namespace {

std::int64_t lineCount(const std::u16string& text) {
  std::int64_t lines = 0;
  for (auto at = text.find(u"\r\n"); at != std::u16string::npos; at = text.find(u"\r\n", at + 2))
    ++lines;
  return lines;
}

void BM_LoadRecordText(benchmark::State& state) {
  const std::u16string text = recordText(1'000'000, 10);
  const std::int64_t records = lineCount(text);
  SilentUserInterface ui;
  std::u16string compo = text;  // the loader changes it only by a leading CR LF, which it lacks
  for (auto _ : state) {
    RecordGrid grid(1, 1);
    records::loadOrWriteRecords(compo, grid, 1, ui);
    benchmark::DoNotOptimize(grid.cell(1, 1));
    state.PauseTiming();
    grid = RecordGrid();  // freeing the table is not part of loading it
    state.ResumeTiming();
  }
  if (ui.messages) state.SkipWithError("the loader reported a failure");
  state.counters["records/s"] = benchmark::Counter(static_cast<double>(records),
                                                   benchmark::Counter::kIsIterationInvariantRate);
  state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_LoadRecordText)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WriteRecordText(benchmark::State& state) {
  std::u16string text = recordText(1'000'000, 10);
  SilentUserInterface ui;
  RecordGrid loaded(1, 1);
  records::loadOrWriteRecords(text, loaded, 1, ui);
  const std::int64_t records = loaded.recordBound();
  for (auto _ : state) {
    state.PauseTiming();
    RecordGrid grid = loaded;  // the writer empties what it writes
    std::u16string compo;
    state.ResumeTiming();
    records::loadOrWriteRecords(compo, grid, 0, ui);
    benchmark::DoNotOptimize(compo.data());
  }
  state.counters["records/s"] = benchmark::Counter(static_cast<double>(records),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_WriteRecordText)->Unit(benchmark::kMillisecond)->Iterations(3);

// One line of N fields into a table one field wide: every field beyond the first widens
// the table, so the time per field must stay flat as N grows.
void BM_LoadOneWideLine(benchmark::State& state) {
  const auto fields = static_cast<int>(state.range(0));
  std::u16string line;
  for (int f = 0; f < fields; ++f) line += u"field|";
  line += u"\r\n";
  SilentUserInterface ui;
  for (auto _ : state) {
    std::u16string compo = u"x|\r\n" + line;  // a narrow first line: the table starts narrow
    RecordGrid grid(1, 1);
    records::loadOrWriteRecords(compo, grid, 1, ui);
    benchmark::DoNotOptimize(grid.fieldBound());
  }
  state.counters["ns/field"] = benchmark::Counter(
      static_cast<double>(fields),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LoadOneWideLine)
    ->Arg(10'000)
    ->Arg(20'000)
    ->Arg(40'000)
    ->Arg(80'000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qjbconv::bench
