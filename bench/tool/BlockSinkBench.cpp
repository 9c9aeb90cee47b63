// SPDX-License-Identifier: Apache-2.0
// Throughput of the tool's block sink on the driver's side: the time a delivered block costs the
// driver's thread, with the writer thread discarding what it takes.
#include <benchmark/benchmark.h>

#include <vector>

#include "BlockSink.h"

namespace {

void BM_DeliverBlock(benchmark::State& state) {
    const auto blockBytes = static_cast<std::size_t>(state.range(0));
    const std::vector<unsigned char> block(blockBytes, 0x5A);
    // A card in real time with no time to spare: the driver's side never waits for the writer.
    vorn_acquire::BlockSink sink(std::size_t{256} << 20, vorn_acquire::CardPacing::kRealTime,
                                 vorn_acquire::RoomWait{},
                                 [](const unsigned char*, std::size_t) { return true; });
    int number = 0;
    for (auto _ : state) {
        sink.OnBlock(number++, block.data(), static_cast<int>(blockBytes));
    }
    sink.Finish();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(blockBytes));
    state.counters["dropped"] = static_cast<double>(sink.Counts().droppedBlocks);
}
BENCHMARK(BM_DeliverBlock)->Arg(64 << 10)->Arg(1 << 20)->Arg(12 << 20)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
