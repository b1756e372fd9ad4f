// Dense matrices and the pivoted LU of the multibody mass matrices.
#include "tavorn2d/dynamics/joint/multibody_joint/dense.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "platform/fatal.hpp"

namespace tavorn2d::dynamics {

void DMatrix::reset(std::size_t rows, std::size_t cols) {
  rows_ = rows;
  cols_ = cols;
  data_.assign(rows * cols, 0.0f);
}

void DMatrix::fill_zero() { data_.assign(data_.size(), 0.0f); }

void DMatrix::assign_top_left(const DMatrix& m, std::size_t n) {
  if (n > m.rows_ || n > m.cols_) platform::fatal("Matrix slicing out of bounds.");
  reset(n, n);
  for (std::size_t r = 0; r < n; ++r) {
    for (std::size_t c = 0; c < n; ++c) (*this)(r, c) = m(r, c);
  }
}

void LuFactorization::factorize(const DMatrix& m, std::size_t n) {
  lu_.assign_top_left(m, n);
  swaps_.assign(n, 0);
  singular_ = false;
  // A pivot left over from cancellation (a mode that moves no mass: a link without inertia turning
  // against its child) is rounding, not mass; dividing by it sends the solve to infinity. Such a
  // pivot counts as zero, at a few float epsilons of the matrix's scale per elimination step.
  float scale = 0.0f;
  for (std::size_t r = 0; r < n; ++r) {
    for (std::size_t c = 0; c < n; ++c) scale = std::max(scale, std::fabs(lu_(r, c)));
  }
  const float tolerance = scale * static_cast<float>(n) * (64.0f * std::numeric_limits<float>::epsilon());
  for (std::size_t k = 0; k < n; ++k) {
    // The first row of largest magnitude wins a tie.
    std::size_t pivot = k;
    float best = std::fabs(lu_(k, k));
    for (std::size_t r = k + 1; r < n; ++r) {
      const float a = std::fabs(lu_(r, k));
      if (a > best) {
        best = a;
        pivot = r;
      }
    }
    swaps_[k] = pivot;
    if (best <= tolerance) {
      // The whole column below the diagonal is no larger: the degree of freedom gets no response,
      // and no rows are swapped for it.
      singular_ = true;
      swaps_[k] = k;
      for (std::size_t r = k; r < n; ++r) lu_(r, k) = 0.0f;
      continue;
    }
    if (pivot != k) {
      for (std::size_t c = 0; c < n; ++c) std::swap(lu_(k, c), lu_(pivot, c));
    }
    const float diag = lu_(k, k);
    for (std::size_t r = k + 1; r < n; ++r) {
      const float l = lu_(r, k) / diag;
      lu_(r, k) = l;
      for (std::size_t c = k + 1; c < n; ++c) lu_(r, c) -= l * lu_(k, c);
    }
  }
}

bool LuFactorization::solve_in_place(std::span<float> v) const {
  const std::size_t n = lu_.rows();
  if (v.size() != n) platform::fatal("LU solve: unable to solve a non-square system.");
  for (std::size_t k = 0; k < n; ++k) {
    if (swaps_[k] != k) std::swap(v[k], v[swaps_[k]]);
  }
  for (std::size_t k = 0; k < n; ++k) {
    const float x = v[k];
    for (std::size_t r = k + 1; r < n; ++r) v[r] -= lu_(r, k) * x;
  }
  bool solved = true;
  for (std::size_t i = n; i-- > 0;) {
    const float diag = lu_(i, i);
    if (diag == 0.0f) {
      v[i] = 0.0f;
      solved = false;
      continue;
    }
    const float x = v[i] / diag;
    v[i] = x;
    for (std::size_t r = 0; r < i; ++r) v[r] -= lu_(r, i) * x;
  }
  return solved;
}

}  // namespace tavorn2d::dynamics
