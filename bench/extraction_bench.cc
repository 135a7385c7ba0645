// The extraction routines on long texts.
#include <benchmark/benchmark.h>

#include "text/extract.h"

namespace qjbconv::bench {
namespace {

std::u16string longPath(int folders) {
  std::u16string path = u"C:";
  for (int i = 0; i < folders; ++i)
    path += u"\\Folder" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26));
  return path + u"\\Report.final.docx";
}

void BM_EstraeAdestraLongText(benchmark::State& state) {
  const std::u16string text = longPath(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(text::extractRightOfLast(text, u"\\", u"", false));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size() * 2));
}
BENCHMARK(BM_EstraeAdestraLongText)->Arg(1'000)->Arg(100'000);

void BM_EstraeAdestraNoOccurrence(benchmark::State& state) {
  const std::u16string text(static_cast<std::size_t>(state.range(0)), u'x');
  for (auto _ : state) benchmark::DoNotOptimize(text::extractRightOfLast(text, u"y", u"", true));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size() * 2));
}
BENCHMARK(BM_EstraeAdestraNoOccurrence)->Arg(1'000'000);

void BM_EstraeASinistraLongText(benchmark::State& state) {
  // The forward scan keeps 16-bit positions, so its text stays below 32767 characters.
  const std::u16string text = longPath(3'500);
  for (auto _ : state) benchmark::DoNotOptimize(text::extractLeftOfLast(text, u"\\", 0, false));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size() * 2));
}
BENCHMARK(BM_EstraeASinistraLongText);

void BM_EstraeStringaLongText(benchmark::State& state) {
  const std::u16string text =
      std::u16string(static_cast<std::size_t>(state.range(0)), u'x') + u"<Key>value</KEY>";
  for (auto _ : state)
    benchmark::DoNotOptimize(text::extractBetween(text, u"<key>", u"</key>", false));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size() * 2));
}
BENCHMARK(BM_EstraeStringaLongText)->Arg(1'000'000);

}  // namespace
}  // namespace qjbconv::bench
