/*
 * Picks the vector level once from the build cap and the CPU's reported features, and keeps the
 * level in use in an atomic that setCpuLevel may lower.
 */
#include "engine/cpu.h"

#include <atomic>

namespace {

CpuLevel detect()
{
    if (FX_CPU_LEVEL < cpuAvx2)
        return cpuBaseline;
    __builtin_cpu_init();
    // The avx2 check includes the operating system's support for the wide
    // registers.
    const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                      __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
    return avx2 ? cpuAvx2 : cpuBaseline;
}

// -1 until first asked.
std::atomic<int> chosen{-1};

}  // namespace

CpuLevel cpuLevelAvailable()
{
    static const CpuLevel available = detect();
    return available;
}

CpuLevel cpuLevel()
{
    int level = chosen.load(std::memory_order_relaxed);
    if (level < 0) {
        level = cpuLevelAvailable();
        int expected = -1;
        // Another thread or setCpuLevel may have stored first; the failed exchange loads that
        // value into expected, and it wins.
        if (!chosen.compare_exchange_strong(expected, level, std::memory_order_relaxed))
            level = expected;
    }
    return static_cast<CpuLevel>(level);
}

void setCpuLevel(CpuLevel level)
{
    const CpuLevel available = cpuLevelAvailable();
    // Clamped to what is available, so a test can only lower or restore the level.
    chosen.store(level < available ? level : available, std::memory_order_relaxed);
}
