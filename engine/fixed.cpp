/*
 * Unsigned 16.16 multiply from four 16-bit partial products, and interpolation that scales the
 * distance between endpoints.
 */
#include "engine/fixed.h"

unsigned int CFixed::fMultiply(unsigned int a, unsigned int b)
{
    const unsigned int ah = a >> 16, al = a & 0xFFFFu;
    const unsigned int bh = b >> 16, bl = b & 0xFFFFu;
    // 1.5 times 2.0: 0x18000 by 0x20000 gives 0x20000 + 0x8000*2 = 0x30000, that is 3.0.
    return ((ah * bh) << 16) + ah * bl + al * bh + ((al * bl) >> 16);
}

unsigned int CFixed::fLERP(unsigned int a, unsigned int b)
{
    const unsigned int t = value;
    if (t == 0)
        return a;
    if (t > 0x10000u)
        return b;
    if (a < b)
        return a + fMultiply(b - a, t);
    return a - fMultiply(a - b, t);
}
