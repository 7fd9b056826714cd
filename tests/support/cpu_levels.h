// Runs a test's body at every CPU level this machine and build allow, so
// that each form a choice can take is compared; the level in use is restored.
#pragma once

#include "engine/cpu.h"

#include <gtest/gtest.h>

namespace cpu_levels {

template <class Body>
void atEachLevel(Body body)
{
    const CpuLevel was = cpuLevel();
    for (CpuLevel level : {cpuBaseline, cpuAvx2}) {
        if (level > cpuLevelAvailable())
            continue;
        setCpuLevel(level);
        SCOPED_TRACE(level == cpuBaseline ? "baseline level" : "AVX2 level");
        body();
    }
    setCpuLevel(was);
}

}  // namespace cpu_levels
