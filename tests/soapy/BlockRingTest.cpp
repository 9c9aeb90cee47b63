// SPDX-License-Identifier: Apache-2.0
// The module's block ring on its own: several delivery threads against one reader; its front made
// present while blocks arrive, and written where the kernel cannot populate it.
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include "BlockRing.h"

namespace {

using vorn_soapy::BlockRing;

unsigned char ByteOf(int number, std::size_t index) {
    return static_cast<unsigned char>(number * 31 + static_cast<int>(index));
}

std::size_t SizeOf(int number) { return 64 + static_cast<std::size_t>(number % 61) * 67; }

// Every block either arrives whole and unchanged, in its thread's order, or is counted as dropped:
// with four threads pushing at once into a ring much smaller than what they push, so that the ring
// runs full and empty again many times.
TEST(BlockRing, FourDeliveryThreadsLoseNothingUncounted) {
    constexpr int kThreads = 4;
    constexpr int kBlocksPerThread = 20000;
    BlockRing ring(32 * 1024, 16);
    std::atomic<int> running{kThreads};
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&, t] {
            std::vector<unsigned char> block(8192);
            for (int i = 0; i < kBlocksPerThread; ++i) {
                const int number = t * kBlocksPerThread + i;
                for (std::size_t k = 0; k < SizeOf(number); ++k) block[k] = ByteOf(number, k);
                ring.Push(number, block.data(), SizeOf(number));
            }
            running.fetch_sub(1);
        });
    }
    std::uint64_t received = 0;
    std::uint64_t dropped = 0;
    std::uint64_t damaged = 0;
    std::vector<int> last(kThreads, -1);
    std::uint64_t outOfOrder = 0;
    BlockRing::Block block{};
    for (;;) {
        const bool writing = running.load() > 0;
        if (!ring.Front(block)) {
            if (!writing) break;
            std::this_thread::yield();
            continue;
        }
        ++received;
        dropped += block.droppedBlocksBefore;
        const auto number = static_cast<int>(block.number);
        if (block.size != SizeOf(number)) ++damaged;
        for (std::size_t k = 0; k < block.size && k < SizeOf(number); ++k)
            if (block.data[k] != ByteOf(number, k)) {
                ++damaged;
                break;
            }
        const int thread = number / kBlocksPerThread;
        if (number <= last[static_cast<std::size_t>(thread)]) ++outOfOrder;
        last[static_cast<std::size_t>(thread)] = number;
        ring.Release();
    }
    for (auto& writer : writers) writer.join();
    // Drops after the last stored block travel with the next one: push it.
    const unsigned char end[1] = {0};
    ring.Push(-1, end, 1);
    ASSERT_TRUE(ring.Front(block));
    dropped += block.droppedBlocksBefore;
    EXPECT_EQ(damaged, 0u);
    EXPECT_EQ(outOfOrder, 0u);
    EXPECT_EQ(received + dropped, std::uint64_t{kThreads} * kBlocksPerThread);
    EXPECT_GT(received, 0u);
}

// A ring that has run empty starts over at the beginning of its storage, where a reader that keeps
// up has just read.
TEST(BlockRing, AnEmptyRingStartsOverAtTheBeginning) {
    BlockRing ring(1 << 20, 64);
    std::vector<unsigned char> data(1000, 7);
    BlockRing::Block block{};
    ring.Push(0, data.data(), data.size());
    ASSERT_TRUE(ring.Front(block));
    const unsigned char* beginning = block.data;
    ring.Release();
    for (int number = 1; number < 50; ++number) {
        ring.Push(number, data.data(), data.size());
        ring.Push(number, data.data(), data.size());
        ASSERT_TRUE(ring.Front(block));
        EXPECT_EQ(block.data, beginning) << "block " << number;
        ring.Release();
        ASSERT_TRUE(ring.Front(block));
        EXPECT_EQ(block.data, beginning + 1024) << "block " << number << ", the second";
        ring.Release();
    }
}

// Blocks pushed at once into a new ring, across its front while its thread populates it there, come
// out as they went in: populating writes nothing.
TEST(BlockRing, BlocksPushedWhileTheFrontIsPopulatedStayWhole) {
    constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
    constexpr int kBlocks = static_cast<int>(BlockRing::kTouchedUpFront / kBlockBytes);
    BlockRing ring(2 * BlockRing::kTouchedUpFront, 64);
    std::vector<unsigned char> data(kBlockBytes);
    for (int number = 0; number < kBlocks; ++number) {
        for (std::size_t k = 0; k < data.size(); ++k) data[k] = ByteOf(number, k);
        ring.Push(number, data.data(), data.size());
    }
    BlockRing::Block block{};
    for (int number = 0; number < kBlocks; ++number) {
        ASSERT_TRUE(ring.Front(block)) << "block " << number;
        ASSERT_EQ(block.number, number);
        ASSERT_EQ(block.droppedBlocksBefore, 0u);
        std::size_t damaged = 0;
        for (std::size_t k = 0; k < block.size; ++k)
            if (block.data[k] != ByteOf(number, k)) ++damaged;
        EXPECT_EQ(damaged, 0u) << "block " << number;
        ring.Release();
    }
}

#if defined(__x86_64__) || defined(__aarch64__)
// Makes madvise(..., MADV_POPULATE_WRITE) fail with EINVAL in this process, as on a kernel without it.
bool RefusePopulate() {
#if defined(__x86_64__)
    constexpr std::uint32_t kArch = AUDIT_ARCH_X86_64;
#else
    constexpr std::uint32_t kArch = AUDIT_ARCH_AARCH64;
#endif
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_madvise, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, MADV_POPULATE_WRITE, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EINVAL),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof(filter) / sizeof(filter[0])), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0) == 0;
}

// Exits with 0 when the whole front of a new ring is resident as the constructor returns.
void MakeARingWherePopulatingIsRefused() {
    if (!RefusePopulate()) std::_Exit(2);
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> probe(4 * page);
    const auto probePage = (reinterpret_cast<std::uintptr_t>(probe.data()) + page - 1) / page * page;
    if (madvise(reinterpret_cast<void*>(probePage), page, MADV_POPULATE_WRITE) == 0 || errno != EINVAL)
        std::_Exit(3);
    BlockRing ring(2 * BlockRing::kTouchedUpFront, 64);
    // A block that finds the ring empty goes to the beginning of the storage: its one page is written.
    const unsigned char byte[1] = {1};
    ring.Push(0, byte, 1);
    BlockRing::Block block{};
    if (!ring.Front(block)) std::_Exit(4);
    const auto begin = (reinterpret_cast<std::uintptr_t>(block.data) + page - 1) / page * page;
    const std::size_t pages = BlockRing::kTouchedUpFront / page - 1;
    std::vector<unsigned char> resident(pages);
    if (mincore(reinterpret_cast<void*>(begin), pages * page, resident.data()) != 0) std::_Exit(5);
    for (const unsigned char state : resident)
        if ((state & 1) == 0) std::_Exit(6);
    std::_Exit(0);
}

// Where the kernel has no MADV_POPULATE_WRITE, the constructor writes the front itself.
TEST(BlockRingDeathTest, WithoutPopulateTheFrontIsWrittenBeforeTheRingIsUsed) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(MakeARingWherePopulatingIsRefused(), ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
