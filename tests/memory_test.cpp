// A render leaves nothing allocated behind it: every working map, row and
// scene record it makes is freed before the call returns, on every module.
#include "engine/image.h"
#include "tools/fxhost/fxhost.h"
#include "tools/fxhost/suite.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <unistd.h>

#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define FX_SANITIZER_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define FX_SANITIZER_HEAP 1
#endif
#endif
#if defined(FX_SANITIZER_HEAP)
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif

namespace {

// Bytes the process holds from the allocator: blocks in use and mapped
// blocks (main below runs the tests without the C library's per-thread cache
// of freed small blocks, which would count as in use). The sanitizer builds
// have an allocator of their own, which the C library's counts do not see.
size_t heapInUse()
{
#if defined(FX_SANITIZER_HEAP)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
#endif
}

TEST(Memory, MapBuffersGoWithTheirMaps)
{
    const size_t before = heapInUse();
    {
        CVornImageMap a, b;
        a.fAllocMem(600, 400);
        b.fAllocMem16(300, 200);
        a.fAllocMem(300, 1);  // the earlier buffer goes when the new one comes
        EXPECT_GT(heapInUse(), before);
    }
    EXPECT_EQ(heapInUse(), before);
}

using Settings = std::vector<std::pair<std::string, std::string>>;

struct Case {
    const char* plugin;
    const char* what;
    Settings settings;  // parameter index, value
};

// Settings that make each module's working maps and rows: softening, the
// ROI, the median's maps, compositing, every keep colour; the 3D modules at
// both qualities (each traces into a map of the output's size).
const std::vector<Case>& cases()
{
    static const std::vector<Case> all = {
        {"Edgesmear", "left edge", {{"1", "3"}, {"2", "1"}}},
        {"Blobfield", "softened, composited", {{"14", "10"}, {"16", "1"}, {"17", "4"}}},
        {"Blobfield", "plain", {}},
        {"Huesieve", "every keep colour",
         {{"8", "1"}, {"9", "255,40,90,200"}, {"13", "1"}, {"14", "255,200,40,40"}, {"18", "1"},
          {"19", "255,60,200,80"}, {"6", "1"}}},
        {"Mattemaker", "matte layer", {{"3", "1"}, {"4", "1"}}},
        {"Duotoner", "ROI softened", {{"9", "1"}, {"12", "10"}, {"14", "0.5"}}},
        {"Duotoner", "plain", {}},
        {"Bitposter", "softened, ROI softened", {{"3", "10"}, {"5", "1"}, {"8", "10"}, {"10", "0.5"}}},
        {"Bitposter", "plain", {}},
        {"Quietpix", "median", {{"1", "1"}, {"3", "5"}, {"4", "0.5"}}},
        {"Quietpix", "hi-lo average", {{"1", "4"}, {"3", "3"}}},
        {"Reliefslab", "high quality", {}},
        {"Tubeshaper", "high quality", {}},
        {"Primscene", "high quality", {}},
        {"Orbshaper", "high quality", {}},
        {"Hexaface", "high quality", {}},
        {"Reliefslab", "low quality", {}},
        {"Orbshaper", "low quality", {}},
    };
    return all;
}

// The case's module loaded with its settings, on a W x H input.
std::unique_ptr<fxhost::Host> hostFor(const Case& c, int W, int H)
{
    auto host = std::make_unique<fxhost::Host>();
    std::string err;
    EXPECT_TRUE(host->loadPlugin(c.plugin, &err)) << err;
    EXPECT_EQ(host->paramsSetup(), PF_Err_NONE);
    const fxhost::PluginInfo* info = fxhost::findPlugin(c.plugin);
    if (info && info->is3d && std::string(c.what) == "low quality")
        host->quality = PF_Quality_LO;
    for (const auto& kv : c.settings)
        EXPECT_TRUE(host->set(kv.first, kv.second, &err)) << err;
    if (std::string(c.plugin) == "Mattemaker")
        host->setLayer(1, fxhost::testcard(480, 360));
    host->input = fxhost::testcard(W, H);
    return host;
}

// The heap in use is the same after a render as before it. A small render
// first lets the host and the module make what they keep for good (the
// host's records, lazily made constant tables); the render measured is
// large enough that a map kept back for a later render would show.
TEST(Memory, RenderLeavesNothingAllocated)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(std::string(c.plugin) + ", " + c.what);
        const std::unique_ptr<fxhost::Host> host = hostFor(c, 8, 6);
        ASSERT_FALSE(::testing::Test::HasFailure());
        fxhost::Image small(8, 6);
        ASSERT_EQ(host->render(small), PF_Err_NONE);

        host->input = fxhost::testcard(320, 240);
        fxhost::Image out(320, 240);
        const size_t before = heapInUse();
        ASSERT_EQ(host->render(out), PF_Err_NONE);
        EXPECT_EQ(heapInUse(), before);
    }
}

// Threads that have rendered every case and wait for more work hold next to
// nothing: no working map (300 KB at this size) outlives its render on any
// of them. What a thread itself takes from the allocator stays.
TEST(Memory, IdleRenderThreadsHoldNoMaps)
{
    const int kThreads = 4;
    std::vector<std::vector<std::unique_ptr<fxhost::Host>>> hosts(kThreads);
    for (auto& set : hosts)
        for (const Case& c : cases())
            set.push_back(hostFor(c, 320, 240));
    ASSERT_FALSE(::testing::Test::HasFailure());
    const fxhost::Image blank(320, 240);
    std::vector<fxhost::Image> outs(kThreads, blank);
    std::vector<int> failed(kThreads, 0);

    std::mutex m;
    std::condition_variable cv;
    int idle = 0;
    bool release = false;
    const size_t before = heapInUse();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (auto& host : hosts[static_cast<size_t>(t)])
                failed[static_cast<size_t>(t)] += host->render(outs[static_cast<size_t>(t)]) != PF_Err_NONE;
            std::unique_lock<std::mutex> lock(m);
            ++idle;
            cv.notify_all();
            cv.wait(lock, [&] { return release; });
        });
    long long held;
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return idle == kThreads; });
        held = static_cast<long long>(heapInUse()) - static_cast<long long>(before);
        release = true;
    }
    cv.notify_all();
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(failed, std::vector<int>(kThreads, 0));
    EXPECT_LT(held / kThreads, 64 * 1024) << held << " bytes held by " << kThreads << " idle threads";
}

}  // namespace

// Runs the tests again in a fresh process whose C library keeps no cache of
// freed small blocks: a row freed by a render then counts as free at once.
int main(int argc, char** argv)
{
#if !defined(FX_SANITIZER_HEAP)
    if (!std::getenv("FX_MEMORY_TEST_UNCACHED")) {
        setenv("FX_MEMORY_TEST_UNCACHED", "1", 1);
        setenv("GLIBC_TUNABLES", "glibc.malloc.tcache_count=0", 1);
        execv("/proc/self/exe", argv);
        return 1;
    }
#endif
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
