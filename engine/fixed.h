// Unsigned 16.16 fixed-point value: multiply and linear interpolation in
// 32-bit integer arithmetic.
#pragma once

class CFixed {
public:
    unsigned int value;  // the interpolation fraction used by fLERP

    // 16.16 product of a and b, truncated, modulo 2^32.
    unsigned int fMultiply(unsigned int a, unsigned int b);
    // From a towards b by the fraction in value; value above 1.0 selects b.
    unsigned int fLERP(unsigned int a, unsigned int b);
};
