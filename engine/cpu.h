// Which vector instruction level the modules may use on this CPU. Checked
// once; every choice between a vector form and the baseline form reads
// cpuHasAvx2(). The modules are built for x86-64, whose baseline includes
// SSE2.
//
// A form for cpuAvx2 may use AVX2, BMI1, BMI2 and POPCNT: all are
// checked before the level is granted. Compile such a form with FX_TARGET_AVX2.
//
// A build made with FX_CPU_LEVEL=0 never goes above the baseline (CI runs
// the byte-comparison tests so); tests that link the engine may also lower
// the level in process with setCpuLevel.
#pragma once

#if !defined(__x86_64__)
#error "the modules are built for x86-64"
#endif

enum CpuLevel : int {
    cpuBaseline = 0,  // x86-64: SSE2
    cpuAvx2 = 1,      // AVX2, BMI1, BMI2, POPCNT
};

#define FX_TARGET_AVX2 __attribute__((target("avx2,bmi,bmi2,popcnt")))

// The build's cap (CMake's FX_CPU_LEVEL).
#ifndef FX_CPU_LEVEL
#define FX_CPU_LEVEL 1
#endif

// The level in use: the lowest of what the CPU has, the build's cap and any
// level set by setCpuLevel.
CpuLevel cpuLevel();

// What the CPU and the build allow, whatever setCpuLevel said.
CpuLevel cpuLevelAvailable();

// Lowers (or restores, up to cpuLevelAvailable()) the level in use, for
// tests. Not for use while renders are in flight.
void setCpuLevel(CpuLevel level);

// Under a cap of 0 a constant, so that a baseline build holds no AVX2 form.
inline bool cpuHasAvx2() { return FX_CPU_LEVEL >= cpuAvx2 && cpuLevel() >= cpuAvx2; }
