// MulDiv: a * b / c in 64 bits, rounded half away from zero; -1 when c is 0 or the
// result does not fit in 32 bits.
#include <windows.h>

#include <cstdint>

int WINAPI MulDiv(int nNumber, int nNumerator, int nDenominator) {
  if (nDenominator == 0) return -1;
  int64_t num = static_cast<int64_t>(nNumber) * nNumerator, den = nDenominator;
  if (den < 0) num = -num, den = -den;
  const int64_t q = (num >= 0 ? num + den / 2 : num - den / 2) / den;
  if (q > INT32_MAX || q < INT32_MIN) return -1;
  return static_cast<int>(q);
}
