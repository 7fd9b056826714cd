// The one symbol a module exports.
#include "host/entry.h"

extern "C" __attribute__((visibility("default"))) PF_Err
EntryPointFunc(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
               PF_ParamDef* params[], PF_LayerDef* output, void* /*extra*/)
{
    return fx::runEntry(fx::fxPlugin(), cmd, in_data, out_data, params, output);
}
