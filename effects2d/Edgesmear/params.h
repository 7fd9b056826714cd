// Edgesmear's parameters, in registration order.
#pragma once

#include "host/entry.h"

namespace edgesmear {

enum { kStreakEdge = 1, kAmount = 2 };
enum { kTop = 1, kBottom = 2, kLeft = 3, kRight = 4 };

constexpr fx::ParamRow kRows[] = {
    fx::popup(1, "Streak Edge", 4, kBottom, "Top|Bottom|Left|Right"),
    fx::fixedSlider(2, "Amount", 0, 1, 0, 1, 0.5, 2),
};

}  // namespace edgesmear
