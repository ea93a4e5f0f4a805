#include "dsp/halfband.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tavrin::dsp {

HalfbandCoefs HalfbandCoefs::design(int count, double transition) noexcept {
  HalfbandCoefs out;
  const int n = std::clamp(count, 0, 12);
  const double pi = std::numbers::pi;
  const double k = std::pow(std::tan((1.0 - 2.0 * transition) * pi / 4.0), 2.0);
  const double kk = std::pow(1.0 - k * k, 0.25);
  const double e = 0.5 * (1.0 - kk) / (1.0 + kk);
  const double e4 = e * e * e * e;
  const double q = e * (1.0 + e4 * (2.0 + e4 * (15.0 + 150.0 * e4)));
  const double order = 2.0 * n + 1.0;
  for (int i = 1; i <= n; ++i) {
    double num = 0.0;
    for (int m = 0; m <= 11; ++m) {
      const double sign = (m % 2 == 0) ? 1.0 : -1.0;
      num += sign * std::pow(q, m * (m + 1)) * std::sin((2.0 * m + 1.0) * i * pi / order);
    }
    double den = 0.5;
    for (int m = 1; m <= 11; ++m) {
      const double sign = (m % 2 == 0) ? 1.0 : -1.0;
      den += sign * std::pow(q, m * m) * std::cos(2.0 * m * i * pi / order);
    }
    const double w = std::pow(q, 0.25) * num / den;
    const double w2 = w * w;
    const double x = std::sqrt((1.0 - k * w2) * (1.0 - w2 / k)) / (1.0 + w2);
    const float c = static_cast<float>((1.0 - x) / (1.0 + x));
    if (i % 2 == 1) {
      if (out.count_a < 6) out.a[out.count_a++] = c;
    } else {
      if (out.count_b < 6) out.b[out.count_b++] = c;
    }
  }
  return out;
}

}  // namespace tavrin::dsp
