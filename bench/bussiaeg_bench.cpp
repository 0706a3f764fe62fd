// Costs of the reader and the query loop over bytes in memory, swept over
// sizes so that their growth shows: reading should grow linearly with a row's
// length, and a query should cost the same at 10^2 and 10^6 departures.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "dialoog.h"

namespace {

// Swallows the listing and the answers, as a fast terminal would.
bool null(std::string_view) {
    return true;
}

std::string pikkRida(int64_t kirjeid) {
    std::string s = "06: ";
    for (int64_t i = 0; i < kirjeid; ++i) s += "05 ";
    return s + "\n";
}

std::string paljuRidu(int64_t ridu) {
    std::string s = "-- Sulvak\n";
    char buf[32];
    for (int64_t i = 0; i < ridu; ++i) {
        std::snprintf(buf, sizeof buf, "%02d: %02d \n", int(i * 24 / ridu), int(i % 60));
        s += buf;
    }
    return s;
}

void loeTekst(benchmark::State& state, const std::string& fail) {
    for (auto _ : state) {
        std::vector<int32_t> valjub;
        loe(tekstiLugeja(fail), null, valjub);
        benchmark::DoNotOptimize(valjub.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fail.size()));
}

// One row of n entries: the cost per byte must not grow with n.
void BM_PikkRida(benchmark::State& state) {
    loeTekst(state, pikkRida(state.range(0)));
}
BENCHMARK(BM_PikkRida)->RangeMultiplier(10)->Range(100, 1000000)->Unit(benchmark::kMicrosecond);

// n rows of one entry each.
void BM_PaljuRidu(benchmark::State& state) {
    loeTekst(state, paljuRidu(state.range(0)));
}
BENCHMARK(BM_PaljuRidu)->RangeMultiplier(10)->Range(100, 1000000)->Unit(benchmark::kMicrosecond);

// Departures in time order over the day, n of them.
std::vector<int32_t> paev(int64_t n) {
    std::vector<int32_t> valjub(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) valjub[static_cast<size_t>(i)] = static_cast<int32_t>(i * 1440 / n);
    return valjub;
}

// 100000 queries spread over the day against n departures: the time per
// query (items) must stay flat as n grows. The running maximum is derived
// once per dialogue, and this many queries amortise it.
void BM_Kysi(benchmark::State& state) {
    const Valjumised v = valjumised(paev(state.range(0)));
    std::string kysimused;
    for (int i = 0; i < 100000; ++i) kysimused += std::to_string(i * 7 % 24) + ":" + std::to_string(i * 13 % 60) + "\n";
    for (auto _ : state) {
        kysi(tekstiLugeja(kysimused), null, v);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 100000);
}
BENCHMARK(BM_Kysi)->RangeMultiplier(10)->Range(100, 1000000)->Unit(benchmark::kMillisecond);

// The search alone, late in the day, where a file-order scan would cost most.
void BM_Ootus(benchmark::State& state) {
    const Valjumised v = valjumised(paev(state.range(0)));
    int32_t m = 1300;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ootus(v, m));
        m = m == 1438 ? 1300 : m + 1;
    }
}
BENCHMARK(BM_Ootus)->RangeMultiplier(10)->Range(100, 1000000);

}  // namespace

BENCHMARK_MAIN();
