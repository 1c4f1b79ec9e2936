// The script editor of both window layers with a long script, as a run uses it: every line
// appended (loading the settings), the whole text read (generating), every line read in order
// (saving). The cost per line must not grow with the script: the reported complexity is linear.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "platform/ui/memory_ui.h"
#include "platform/ui/qt/qt_ui.h"
#include "platform/ui/ui.h"

namespace brinkmoor {
namespace {

constexpr int kEditor = 1;

std::unique_ptr<Ui> memory_ui() {
  return std::make_unique<MemoryUi>();
}

std::unique_ptr<Ui> qt_ui() {
  // No display is needed: Qt draws off screen.
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static char name[] = "bench_editor";
  static char* argv[] = {name, nullptr};
  static int argc = 1;
  return make_qt_ui(argc, argv);
}

template <std::unique_ptr<Ui> (*make)()>
void BM_EditorRoundTrip(benchmark::State& bench) {
  const int lines = static_cast<int>(bench.range(0));
  for (auto _ : bench) {
    std::unique_ptr<Ui> ui = make();
    if (!ui || !ui->open_window(WindowSpec{"Editor", 0, 0, 400, 300, false, false, false})) {
      bench.SkipWithError("no window layer");
      return;
    }
    ui->add_gadget({kEditor, GadgetKind::Editor, 0, 0, 400, 300, ""});
    for (int i = 0; i < lines; ++i) ui->append(kEditor, "[b]Line " + std::to_string(i) + "[/b]");
    const std::string text = ui->text(kEditor);
    size_t bytes = text.size();
    const int count = ui->count(kEditor);
    for (int i = 0; i < count; ++i) bytes += ui->item(kEditor, i).size();
    benchmark::DoNotOptimize(bytes);
    if (count != lines) bench.SkipWithError("lines lost");
    ui->close_window();
  }
  bench.SetComplexityN(lines);
}
BENCHMARK(BM_EditorRoundTrip<memory_ui>)
    ->Name("BM_EditorRoundTrip/memory")
    ->RangeMultiplier(10)
    ->Range(1000, 1000000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_EditorRoundTrip<qt_ui>)
    ->Name("BM_EditorRoundTrip/qt")
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace
}  // namespace brinkmoor

BENCHMARK_MAIN();
