/*
 * Keeps a fixed plug-in table and answers lookups against it: findPlugin scans it by exact name,
 * and builtPlugins keeps names whose module path exists.
 */
#include "tools/fxhost/suite.h"

#include "tools/fxhost/fxhost.h"

#include <sys/stat.h>

namespace fxhost {

const std::vector<PluginInfo>& suite()
{
    // Built once on first use, so pointers from findPlugin stay valid for the program's lifetime.
    static const std::vector<PluginInfo> plugins = {
        {"Reliefslab", 84, true},  {"Tubeshaper", 53, true}, {"Blobfield", 17, false},
        {"Primscene", 126, true},  {"Huesieve", 23, false},  {"Orbshaper", 51, true},
        {"Mattemaker", 6, false},  {"Duotoner", 14, false},  {"Bitposter", 10, false},
        {"Quietpix", 4, false},    {"Edgesmear", 2, false},  {"Hexaface", 59, true},
    };
    return plugins;
}

const PluginInfo* findPlugin(const std::string& name)
{
    for (const PluginInfo& p : suite())
        if (name == p.name)
            return &p;
    return nullptr;
}

std::vector<std::string> builtPlugins()
{
    std::vector<std::string> names;
    for (const PluginInfo& p : suite()) {
        struct stat st;
        // Only existence is checked; results keep table order.
        if (stat(Host::pluginPath(p.name).c_str(), &st) == 0)
            names.push_back(p.name);
    }
    return names;
}

}  // namespace fxhost
