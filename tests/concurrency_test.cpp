// Every module rendering on several threads at once, as a host's render
// pool drives it: each frame equals the same frame rendered alone, and each
// render answers to its own host (cancels included).
#include "tools/fxhost/fxhost.h"
#include "tools/fxhost/suite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

using fxhost::Host;
using fxhost::Image;

namespace {

bool contains(const char* text, const char* part) { return std::strstr(text, part) != nullptr; }

// One render: a module, raw values drawn from its registered ranges, an
// input size and, for some, a map layer and a cancel.
struct Job {
    std::string module;
    bool is3d = false;
    int id = 0;
    unsigned seed = 0;  // 0: the defaults
    int width = 0, height = 0;
    bool lowQuality = false;
    int abortAfterPolls = -1;  // -1 never
    PF_Err result = PF_Err_NONE;
    Image output;
};

Image mapLayer() { return fxhost::testcard(37, 23); }

// Values in each row's slider range. 3D renders are kept to milliseconds,
// and area lights (their noise comes from rand(), shared by every thread)
// stay off.
void randomise(Host& host, const Job& job)
{
    std::mt19937 rng(job.seed);
    auto pick = [&](int lo, int hi) {
        return lo >= hi ? lo : std::uniform_int_distribution<int>(lo, hi)(rng);
    };
    for (int i = 1; i < host.paramCount(); ++i) {
        PF_ParamDef& p = host.param(i);
        if (pick(0, 2) == 0)
            continue;  // a third keep their defaults
        const char* name = host.registered()[i - 1].name;
        switch (p.param_type) {
        case PF_Param_SLIDER: {
            int hi = p.u.sd.slider_max;
            if (job.is3d && contains(name, "Resolution"))
                hi = std::min(hi, 24);
            if (contains(name, "Supersampling"))
                hi = std::min(hi, 2);
            p.u.sd.value = pick(p.u.sd.slider_min, hi);
            break;
        }
        case PF_Param_FIX_SLIDER:
            if (job.is3d && contains(name, "Size"))
                break;  // a light's size makes it an area light
            p.u.fd.value = pick(p.u.fd.slider_min, p.u.fd.slider_max);
            break;
        case PF_Param_POPUP: {
            int n = p.u.pd.num_choices;
            if (contains(name, "Anti-aliasing"))
                n = std::min(n, 2);
            p.u.pd.value = pick(1, n);
            break;
        }
        case PF_Param_CHECKBOX:
            p.u.bd.value = pick(0, 1);
            break;
        case PF_Param_ANGLE:
            p.u.ad.value = pick(-360, 360) * 65536;
            break;
        case PF_Param_POINT:
            p.u.td.x_value = pick(-8, job.width + 8) * 65536;
            p.u.td.y_value = pick(-8, job.height + 8) * 65536;
            break;
        case PF_Param_COLOR:
            p.u.cd.value = PF_Pixel{255, static_cast<uint8_t>(pick(0, 255)),
                                    static_cast<uint8_t>(pick(0, 255)), static_cast<uint8_t>(pick(0, 255))};
            break;
        case PF_Param_LAYER:
            if (pick(0, 1))
                host.setLayer(i, mapLayer());
            break;
        default:
            break;
        }
    }
}

// Renders job into job.output and job.result with a host of its own.
void run(Job& job)
{
    Host host;
    ASSERT_TRUE(host.loadPlugin(job.module)) << job.module;
    ASSERT_EQ(host.paramsSetup(), PF_Err_NONE);
    if (job.seed)
        randomise(host, job);
    host.input = fxhost::testcard(job.width, job.height);
    host.quality = job.lowQuality ? PF_Quality_LO : PF_Quality_HI;
    host.faults.abortAfterPolls = job.abortAfterPolls;
    job.output = Image(job.width, job.height);
    job.result = host.render(job.output);
    EXPECT_EQ(host.checkedOut(), 0) << job.module;
}

std::vector<Job> makeJobs(int perModule)
{
    std::vector<Job> jobs;
    unsigned seed = 1;
    for (const fxhost::PluginInfo& p : fxhost::suite())
        for (int k = 0; k < perModule; ++k) {
            Job j;
            j.module = p.name;
            j.is3d = p.is3d;
            j.id = static_cast<int>(jobs.size());
            j.seed = seed++;
            j.width = p.is3d ? 48 + 8 * k : 96 + 17 * k;
            j.height = p.is3d ? 36 + 4 * k : 64 + 9 * k;
            j.lowQuality = k % 3 == 2;
            jobs.push_back(std::move(j));
        }
    return jobs;
}

// Renders every job on `threads` threads at once, each job `repeats` times
// in an order that mixes modules, and compares each with its serial frame.
void expectSameAsSerial(const std::vector<Job>& serial, int threads, int repeats)
{
    std::vector<Job> work;
    for (int r = 0; r < repeats; ++r)
        for (const Job& j : serial) {
            Job copy = j;
            copy.output = Image();
            work.push_back(std::move(copy));
        }
    std::shuffle(work.begin(), work.end(), std::mt19937(threads));
    std::atomic<size_t> next{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (size_t i; (i = next.fetch_add(1)) < work.size();)
                run(work[i]);
        });
    for (std::thread& t : pool)
        t.join();

    for (const Job& done : work) {
        const Job* want = nullptr;
        for (const Job& j : serial)
            if (j.id == done.id)
                want = &j;
        ASSERT_NE(want, nullptr);
        EXPECT_EQ(done.result, want->result) << done.module << " job " << done.id;
        EXPECT_TRUE(done.output.samePixels(want->output))
            << done.module << " job " << done.id << " on " << threads << " threads";
    }
}

// A host loads each module once and keeps it: the renders' own hosts come
// and go, the modules stay mapped.
class Concurrency : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        for (const fxhost::PluginInfo& p : fxhost::suite()) {
            keep().push_back(std::make_unique<Host>());
            ASSERT_TRUE(keep().back()->loadPlugin(p.name)) << p.name;
        }
    }
    static void TearDownTestSuite() { keep().clear(); }
    static std::vector<std::unique_ptr<Host>>& keep()
    {
        static std::vector<std::unique_ptr<Host>> hosts;
        return hosts;
    }
};

TEST_F(Concurrency, EveryModuleOnSeveralThreadsMatchesItsSerialFrames)
{
    std::vector<Job> jobs = makeJobs(3);
    for (Job& j : jobs)
        run(j);
    for (const Job& j : jobs)
        ASSERT_EQ(j.result, PF_Err_NONE) << j.module << " job " << j.id;
    for (int threads : {2, 4, 8})
        expectSameAsSerial(jobs, threads, 2);
}

// Reliefslab polls the host while it traces: renders that cancel and renders
// that do not, side by side, each get their own host's answer.
TEST_F(Concurrency, ReliefslabCancelsAnswerEachRendersOwnHost)
{
    std::vector<Job> jobs;
    for (int k = 0; k < 8; ++k) {
        Job j;
        j.module = "Reliefslab";
        j.is3d = true;
        j.id = k;
        j.width = 64 + 8 * (k / 2);
        j.height = 48;
        j.abortAfterPolls = k % 2 ? 0 : -1;  // cancel at the first poll, or never
        jobs.push_back(std::move(j));
    }
    for (Job& j : jobs) {
        run(j);
        ASSERT_EQ(j.result, j.abortAfterPolls == 0 ? PF_Err(PF_Interrupt_CANCEL) : PF_Err_NONE);
    }
    expectSameAsSerial(jobs, 4, 4);
}

}  // namespace
