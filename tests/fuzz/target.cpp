// libFuzzer target for one module, named at build time (FX_FUZZ_MODULE).
#include "tests/fuzz/unit.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // A module that cannot load aborts before any input runs.
    if (!fxfuzz::prepare(FX_FUZZ_MODULE)) {
        std::fprintf(stderr, "cannot load %s\n", FX_FUZZ_MODULE);
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An empty result means the contract held.
    const std::string broken = fxfuzz::runUnit(FX_FUZZ_MODULE, data, size);
    if (!broken.empty()) {
        std::fprintf(stderr, "%s: %s\n", FX_FUZZ_MODULE, broken.c_str());
        // Aborting makes libFuzzer keep this input as a crash.
        std::abort();
    }
    return 0;
}
