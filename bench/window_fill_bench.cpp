// Filling the table with a full cycle's 100 rows through search_item, on a shown window: the first fill
// (which also turns sorting on and sorts) and a later fill, each with and without the repaint that follows.
#include <benchmark/benchmark.h>
#include <QApplication>
#include <QStandardItemModel>
#include <QTest>
#include <memory>

#include "search_test_util.h"
#include "tablelist/tablelist.h"

namespace {

// The price term i * 37 % 100 takes 20 different values per platform in a jumbled order (0, 37,
// 74, 11 and so on, so i = 3 gives 20.9), which leaves real work for a sort by price. The number
// in the name runs from 0 to 99 over all the rows.
getdata::ProductList hundred_rows() {
    static const char* const platforms[] = {"京东", "拼多多", "淘宝", "唯品会", "抖音"};
    getdata::ProductList rows;
    for (int p = 0; p < 5; ++p) {
        for (int i = 0; i < 20; ++i) {
            const std::string goods = "商品名称 比较长的一段描述 " + std::to_string(p * 20 + i);
            rows.push_back(search_test::row(platforms[p], goods.c_str(), 9.9 + (i * 37 % 100)));
        }
    }
    return rows;
}

// Waits for exposure because a window that isn't exposed would not really paint, then handles the
// events still queued so that the first timed fill doesn't pay for them.
std::unique_ptr<QTableViewPanel> shown_panel() {
    auto panel = std::make_unique<QTableViewPanel>(getdata::ProductList{getdata::ProductRow{}});
    panel->show();
    if (!QTest::qWaitForWindowExposed(panel.get())) {
        std::abort();
    }
    QApplication::processEvents();
    return panel;
}

void fill(benchmark::State& state, bool first, bool repaint) {
    const getdata::ProductList rows = hundred_rows();
    std::unique_ptr<QTableViewPanel> panel = shown_panel();
    for (auto _ : state) {
        if (first) {
            state.PauseTiming();
            // The new panel is built before the assignment destroys the old one, so both costs
            // fall in the paused stretch.
            panel = shown_panel();
            state.ResumeTiming();
        }
        panel->search_item(rows);
        if (repaint) {
            // repaint() paints at once, where update() would only queue it; processEvents then
            // handles what the fill and the paint have posted.
            panel->repaint();
            QApplication::processEvents();
        }
        benchmark::DoNotOptimize(panel->model->rowCount());
    }
    // A wrong row count turns the result into an error, so no time is reported for a fill that
    // didn't happen.
    if (panel->model->rowCount() != 100) {
        state.SkipWithError("the table does not hold 100 rows");
    }
}

void BM_first_fill(benchmark::State& s) {
    fill(s, true, false);
}
void BM_first_fill_and_paint(benchmark::State& s) {
    fill(s, true, true);
}
void BM_later_fill(benchmark::State& s) {
    fill(s, false, false);
}
void BM_later_fill_and_paint(benchmark::State& s) {
    fill(s, false, true);
}

BENCHMARK(BM_first_fill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_first_fill_and_paint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_later_fill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_later_fill_and_paint)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
