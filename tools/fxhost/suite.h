// What the tests know about the suite: the twelve plug-ins and which of them
// this build produced.
#pragma once

#include <string>
#include <vector>

namespace fxhost {

struct PluginInfo {
    const char* name;
    int rows;    // registered parameters (num_params is one more)
    bool is3d;
};

const std::vector<PluginInfo>& suite();
const PluginInfo* findPlugin(const std::string& name);
// Plug-ins of the suite whose module exists in the build's plugins directory.
std::vector<std::string> builtPlugins();

}  // namespace fxhost
