// Posters: drawing one with its thumbnail already in memory, the same with the PNG encoding, and the memory
// that 1,000 posters of different products leave behind (RSS after them against RSS after a warm-up).
// Run bench/posters.sh.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QString>
#include <cstdio>
#include <fstream>
#include <string>

#include "photo.h"
#include "poster/poster.h"

namespace {

using getdata::Field;

// Names and prices that differ from poster to poster, from a vocabulary of product words, so that the glyph
// caches see what a real page of results brings.
getdata::ProductRow product(int i) {
    static const char* const words[] = {"荣耀",   "华为", "小米",   "手机",   "耳机",   "蓝牙",
                                        "无线",   "智能", "保温杯", "洗发水", "纯牛奶", "运动鞋",
                                        "旗舰版", "官方", "正品",   "礼盒"};
    std::string name;
    for (int w = 0; w < 6; ++w) {
        name += std::string(words[(i * 7 + w * 3) % 16]) + (w % 2 ? " " : "");
    }
    name += std::to_string(i);
    return {Field::text("京东"),
            Field::text("旗舰店" + std::to_string(i % 50)),
            Field::text(name),
            Field::real(3801.59 + i),
            Field::real(2390.99 + i),
            Field::text("月销" + std::to_string(i % 90 + 1) + "万+"),
            Field::text("https://u.jd.com/aB3dE9x" + std::to_string(i)),
            Field()};
}

const QImage& picture() {
    static const QImage fitted = bench::product_photo(750, 750);
    return fitted;
}

void draw_poster(benchmark::State& state) {
    const getdata::ProductRow row = product(0);
    for (auto _ : state) {
        const poster::Drawn d = poster::draw(row, picture());
        benchmark::DoNotOptimize(d.image.constBits());
    }
}

void draw_and_encode_poster(benchmark::State& state) {
    const getdata::ProductRow row = product(0);
    std::FILE* sink = std::tmpfile();
    for (auto _ : state) {
        std::rewind(sink);
        if (!poster::write_png(poster::draw(row, picture()).image, sink)) {
            state.SkipWithError("not written");
        }
    }
    state.counters["png_bytes"] = double(std::ftell(sink));
    std::fclose(sink);
}

long rss_kib() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> value;
            return value;
        }
        status.ignore(1 << 10, '\n');
    }
    return -1;
}

void memory_over_1000_posters(benchmark::State& state) {
    std::FILE* sink = std::tmpfile();
    const auto make = [&](int i) {
        std::rewind(sink);
        poster::write_png(poster::draw(product(i), picture()).image, sink);
    };
    for (auto _ : state) {
        for (int i = 0; i < 50; ++i) {
            make(i);
        }
        const long before = rss_kib();
        for (int i = 50; i < 1050; ++i) {
            make(i);
        }
        state.counters["rss_before_kib"] = double(before);
        state.counters["growth_kib"] = double(rss_kib() - before);
    }
    std::fclose(sink);
}

}  // namespace

BENCHMARK(draw_poster)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(draw_and_encode_poster)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(memory_over_1000_posters)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
