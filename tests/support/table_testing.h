// The check of a plug-in's registered parameter table against the rows a
// test lists, shared by the tests of the 2D and the 3D plug-ins.
#pragma once

#include "host/pf.h"
#include "tools/fxhost/fxhost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace tabletest {

// One registered row as the plug-in's table gives it. Numbers by kind:
// S/F valid min, max, slider min, max, default (F in decimals); A default
// degrees; L default; P x, y per cent; K A, R, G, B; C default; U default,
// number of choices.
struct Row {
    int id;
    PF_ParamType type;
    const char* name;
    double v[5];
    const char* text;  // C label, U choices
    int precision;     // F
};

const PF_ParamType G = PF_Param_GROUP_START, E = PF_Param_GROUP_END, L = PF_Param_LAYER,
                   S = PF_Param_SLIDER, F = PF_Param_FIX_SLIDER, A = PF_Param_ANGLE,
                   C = PF_Param_CHECKBOX, K = PF_Param_COLOR, P = PF_Param_POINT,
                   U = PF_Param_POPUP;

inline PF_Fixed fixed(double v) { return static_cast<PF_Fixed>(std::lround(v * 65536.0)); }

inline void expectRegistered(const char* plugin, const std::vector<Row>& rows)
{
    fxhost::Host host;
    ASSERT_TRUE(host.loadPlugin(plugin));
    ASSERT_EQ(host.paramsSetup(), PF_Err_NONE);
    EXPECT_EQ(host.numParams(), static_cast<int>(rows.size()) + 1);
    ASSERT_EQ(host.registered().size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        const PF_ParamDef& d = host.registered()[i];
        SCOPED_TRACE(std::string(plugin) + " row " + std::to_string(i + 1) + " \"" + r.name + "\"");
        EXPECT_EQ(d.uu.id, r.id);
        ASSERT_EQ(d.param_type, r.type);
        EXPECT_STREQ(d.name, r.name);
        EXPECT_EQ(d.ui_flags, 0);
        EXPECT_EQ(d.flags, 0);
        switch (r.type) {
        case PF_Param_SLIDER:
            EXPECT_EQ(d.u.sd.valid_min, r.v[0]);
            EXPECT_EQ(d.u.sd.valid_max, r.v[1]);
            EXPECT_EQ(d.u.sd.slider_min, r.v[2]);
            EXPECT_EQ(d.u.sd.slider_max, r.v[3]);
            EXPECT_EQ(d.u.sd.dephault, r.v[4]);
            EXPECT_EQ(d.u.sd.value, r.v[4]);
            break;
        case PF_Param_FIX_SLIDER:
            EXPECT_EQ(d.u.fd.valid_min, fixed(r.v[0]));
            EXPECT_EQ(d.u.fd.valid_max, fixed(r.v[1]));
            EXPECT_EQ(d.u.fd.slider_min, fixed(r.v[2]));
            EXPECT_EQ(d.u.fd.slider_max, fixed(r.v[3]));
            EXPECT_EQ(d.u.fd.dephault, fixed(r.v[4]));
            EXPECT_EQ(d.u.fd.value, fixed(r.v[4]));
            EXPECT_EQ(d.u.fd.precision, r.precision);
            EXPECT_EQ(d.u.fd.display_flags, 0);
            break;
        case PF_Param_ANGLE:
            EXPECT_EQ(d.u.ad.dephault, fixed(r.v[0]));
            EXPECT_EQ(d.u.ad.value, fixed(r.v[0]));
            break;
        case PF_Param_LAYER:
            EXPECT_EQ(d.u.ld.dephault, r.v[0]);
            break;
        case PF_Param_POINT:
            EXPECT_EQ(d.u.td.x_dephault, fixed(r.v[0]));
            EXPECT_EQ(d.u.td.y_dephault, fixed(r.v[1]));
            break;
        case PF_Param_COLOR:
            EXPECT_EQ(d.u.cd.dephault, fxhost::px(static_cast<uint8_t>(r.v[0]), static_cast<uint8_t>(r.v[1]),
                                                  static_cast<uint8_t>(r.v[2]), static_cast<uint8_t>(r.v[3])));
            break;
        case PF_Param_CHECKBOX:
            EXPECT_EQ(d.u.bd.dephault, r.v[0]);
            EXPECT_STREQ(d.u.bd.u.nameptr, r.text);
            break;
        case PF_Param_POPUP:
            EXPECT_EQ(d.u.pd.dephault, r.v[0]);
            EXPECT_EQ(d.u.pd.num_choices, r.v[1]);
            EXPECT_STREQ(d.u.pd.u.namesptr, r.text);
            break;
        default:
            break;
        }
    }
}

}  // namespace tabletest
