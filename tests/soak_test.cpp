// A long session: one host process runs the filter again and again on
// images of random layouts, with random settings played back and the user
// cancelling at random checkpoints. Nothing may crash, the engine's blocks
// and the heap stay flat after warm-up, a cancelled run leaves the image and
// the parameter block as they were, and a finished run records the block it
// rendered with. DOTWISE_SOAK_RUNS sets the number of runs (1,000 by default).
#include <gtest/gtest.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/Memory.h"
#include "tests/PluginTestHost.h"
#include "tests/SoakSettings.h"

namespace {
int SoakRuns() {
    const char* text = std::getenv("DOTWISE_SOAK_RUNS");
    const int runs = text != nullptr ? std::atoi(text) : 0;
    return runs > 0 ? runs : 1000;
}

// The heap's footprint: what the allocator holds from the system. Where the
// C library cannot say (Windows), 0, and only the engine's blocks are checked.
size_t HeapInUse() {
#if defined(__GLIBC__)
    const struct mallinfo2 m = mallinfo2();
    return m.arena + m.hblkhd;
#else
    return 0;
#endif
}

TEST(Soak, ThousandsOfRunsInOneHostProcess) {
    HostId = kHostOther;
    // A fixed threshold for mapping large blocks: the allocator would
    // otherwise raise it after the first large free and keep ever larger
    // blocks in its arena, which would look like growth.
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 64 * 1024);
#endif
    std::mt19937 random(20261222);
    const int runs = SoakRuns();
    const int warmUp = runs / 2;
    intptr_t instanceSlot = 0;   // what the plug-in keeps between runs
    Handle parameters = nullptr;  // the block it made, kept by the host
    const size_t liveBlocks = LiveBlockCount();
    size_t heapAfterWarmUp = 0;
    int cancelled = 0, finished = 0;

    for (int run = 0; run < runs; ++run) {
        const SoakLayout layout = RandomLayout(random);
        const int dpi = std::uniform_int_distribution<int>(36, 300)(random);
        PluginHost host(layout.mode, layout.planes, 4 + int(random() % 28), 3 + int(random() % 20), dpi);
        host.data = instanceSlot;
        host.record.parameters = parameters;
        const FilterParameters before = parameters != nullptr ? *host.Block() : FilterParameters{};
        const std::vector<DescriptorItem> settings = RandomSettings(random, dpi);
        host.Play(settings, plugInDialogDontDisplay);
        const bool cancel = random() % 3 == 0;
        host.AnswerAbort(cancel ? int(random() % 24) : -1);

        for (int16_t s : {filterSelectorPrepare, filterSelectorStart, filterSelectorContinue}) {
            host.Call(s);
            if (host.result != noErr) break;
        }
        const OSErr outcome = host.result;
        if (outcome == userCanceledErr) {
            ++cancelled;
            EXPECT_EQ(host.outBuffer, host.image) << "run " << run;  // the whole image, every plane
        } else {
            ASSERT_EQ(outcome, noErr) << "run " << run;
            ++finished;
        }
        // Playback is the host's word; neither the run nor its cancel changes the block.
        if (parameters != nullptr) EXPECT_TRUE(SameBlock(*host.Block(), PlayedBack(before, settings))) << "run " << run;
        host.Call(filterSelectorFinish);
        EXPECT_EQ(host.written.size(), 14u) << "run " << run;
        EXPECT_EQ(LiveBlockCount(), liveBlocks) << "run " << run;

        instanceSlot = host.data;
        parameters = host.record.parameters;
        host.data = 0;  // handed on to the next run's host, not freed
        host.record.parameters = nullptr;
        if (run + 1 == warmUp) heapAfterWarmUp = HeapInUse();
    }
    // Flat: the second half of the runs grows the heap no further than the
    // allocator's own caches of freed blocks of new sizes do. The engine's
    // blocks are counted exactly above; a leak of any other memory is
    // LeakSanitizer's to find (the asan preset).
    const size_t heapAtEnd = HeapInUse();
    EXPECT_LE(heapAtEnd, heapAfterWarmUp + 256 * 1024) << "after warm-up " << heapAfterWarmUp << ", at the end " << heapAtEnd;
    EXPECT_GT(cancelled, 0);
    EXPECT_GT(finished, 0);
    RecordProperty("runs", runs);
    RecordProperty("cancelled", cancelled);
    std::printf("soak: %d runs, %d cancelled, %d finished, heap in use %zu after warm-up, %zu at the end\n", runs,
                cancelled, finished, heapAfterWarmUp, heapAtEnd);

    FreeEmulatedHandle(parameters);
    FreeLockedMovable(reinterpret_cast<void*>(instanceSlot));
}
}  // namespace
