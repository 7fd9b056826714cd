// The median filter on the CPU's baseline instructions whatever the CPU
// offers, so that tests can check the forms that the wider ones stand in for.
#pragma once

#include "engine/image.h"

void MedianFilterBaseline(CVornImageMap* src, CVornImageMap* dst, int radius, int channel, bool deep);
