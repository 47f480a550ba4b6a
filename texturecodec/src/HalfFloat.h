/*
 * Converts between 32-bit floats and 16-bit halves (one sign bit, five exponent bits, ten mantissa
 * bits) with integer arithmetic on the bit patterns alone. The two directions share no state, and
 * every half that is not a NaN has an exact float.
 */
#pragma once

// IEEE 754 half-precision floats, as stored by the 16-bit float texture format.

#include <bit>
#include <cstdint>

namespace Texcodex::HalfFloat {

inline float ToFloat(uint16_t half) {
    const uint32_t sign = uint32_t{half & 0x8000u} << 16;
    const uint32_t exponent = (half >> 10) & 0x1Fu;
    uint32_t mantissa = half & 0x3FFu;
    uint32_t bits;
    if (exponent == 0) {
        if (mantissa == 0) {
            bits = sign;
        } else {
            // Subnormal: normalise it.
            int32_t e = -1;
            // Shifts until the implicit leading one appears, counting the steps. For 0x0001 that
            // takes ten shifts and leaves e at 9, so the float exponent is 127 - 15 - 9 = 103,
            // giving 2^-24.
            do {
                ++e;
                mantissa <<= 1;
            } while ((mantissa & 0x400u) == 0);
            bits = sign | (static_cast<uint32_t>(127 - 15 - e) << 23) | ((mantissa & 0x3FFu) << 13);
        }
    } else if (exponent == 0x1F) {
        bits = sign | 0x7F800000u | (mantissa << 13);
    } else {
        bits = sign | ((exponent + 127 - 15) << 23) | (mantissa << 13);
    }
    return std::bit_cast<float>(bits);
}

// Rounds to the nearest half, ties to even; overflow gives infinity.
inline uint16_t FromFloat(float value) {
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    const uint32_t sign = (bits >> 16) & 0x8000u;
    const uint32_t exponent = (bits >> 23) & 0xFFu;
    const uint32_t mantissa = bits & 0x7FFFFFu;
    // Infinity stays infinity; a NaN becomes a quiet NaN and loses its payload.
    if (exponent == 0xFF) return static_cast<uint16_t>(sign | 0x7C00u | (mantissa != 0 ? 0x200u : 0));
    const int32_t e = static_cast<int32_t>(exponent) - 127 + 15;
    if (e >= 0x1F) return static_cast<uint16_t>(sign | 0x7C00u);
    if (e <= 0) {
        // Magnitudes below 2^-25 are under half the smallest subnormal, so only the sign survives.
        if (e < -10) return static_cast<uint16_t>(sign);
        const uint32_t full = mantissa | 0x800000u;
        const uint32_t shift = static_cast<uint32_t>(14 - e);
        uint32_t half = full >> shift;
        const uint32_t rest = full & ((1u << shift) - 1);
        const uint32_t halfway = 1u << (shift - 1);
        if (rest > halfway || (rest == halfway && (half & 1u) != 0)) ++half;
        return static_cast<uint16_t>(sign | half);
    }
    uint32_t half = (static_cast<uint32_t>(e) << 10) | (mantissa >> 13);
    const uint32_t rest = mantissa & 0x1FFFu;
    // 65520 lies halfway above 0x7BFF, which is odd, so it rounds up to 0x7C00, infinity.
    if (rest > 0x1000u || (rest == 0x1000u && (half & 1u) != 0)) ++half; // may carry into the exponent
    return static_cast<uint16_t>(sign | half);
}

} // namespace Texcodex::HalfFloat
