// One fuzz unit: a byte string decoded into a render of one module through the
// test host (raw parameter values, layer sizes and strides, extra layers,
// downsample and pixel aspect, failing callbacks, abort), checked against the
// host contract. Shared by the libFuzzer targets and the replay test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fxfuzz {

// Loads the module once and keeps it loaded for the process.
bool prepare(const std::string& plugin);

// Runs one unit; returns an empty string when the contract held, else what broke.
std::string runUnit(const std::string& plugin, const uint8_t* data, size_t size);

}  // namespace fxfuzz
