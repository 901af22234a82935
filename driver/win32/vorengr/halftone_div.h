// Exact quotients of the thermal model's divisions by constants, in forms the
// compiler turns into a few vector instructions. Each holds only on the range
// it names; the model's cells keep every numerator inside it.
#pragma once

#include <float.h>

#include <cstdint>

// n / 6000 truncated toward zero, for |n| < 2^28. 6000 is 16 x 375, and
// truncating by 16 then by 375 truncates by 6000. Below 2^24 the quotient by
// 16 is exact as a float, and its product with the nearest float to 1 / 375
// truncates to the quotient by 375 (both steps only ever grow with n, so a
// check at every step of the quotient covers every n). A conversion that
// truncates is one instruction; a 32-bit high multiply is not one on x86
// vectors.
inline int32_t HtQuotient6000(int32_t n) {
#if FLT_EVAL_METHOD == 0
  return static_cast<int32_t>(static_cast<float>(n / 16) * (1.0f / 375.0f));
#else
  return n / 6000;  // floats with wider intermediates would round otherwise
#endif
}

// y / 5120 for 0 <= y <= 296 x 5120, beyond the range of a level's product:
// y is exact as a float, and 1 / 5120 is the nearest float to 1 / 5 scaled by
// 2^-10, whose product truncates to the quotient for every such y.
inline int32_t HtQuotient5120(int32_t y) {
#if FLT_EVAL_METHOD == 0
  return static_cast<int32_t>(static_cast<float>(y) * (1.0f / 5120.0f));
#else
  return y / 5120;
#endif
}
