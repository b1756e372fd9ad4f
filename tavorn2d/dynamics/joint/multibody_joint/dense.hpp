// The small dense single-precision linear algebra of the multibodies: a row-major matrix, an LU
// factorisation with partial (row) pivoting and its in-place solve. Every loop runs in one fixed
// order, so a replayed step gives the same bits. A singular matrix is reported, never divided by.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace tavorn2d::dynamics {

class DMatrix {
 public:
  DMatrix() = default;
  DMatrix(std::size_t rows, std::size_t cols) : rows_(rows), cols_(cols), data_(rows * cols, 0.0f) {}

  std::size_t rows() const { return rows_; }
  std::size_t cols() const { return cols_; }
  // Unchecked element access for the inner loops; callers keep to the shape.
  float& operator()(std::size_t r, std::size_t c) { return data_[r * cols_ + c]; }
  float operator()(std::size_t r, std::size_t c) const { return data_[r * cols_ + c]; }

  // Becomes a rows x cols zero matrix, keeping the storage when it can.
  void reset(std::size_t rows, std::size_t cols);
  void fill_zero();
  // Copies the top-left n x n block of `m`.
  void assign_top_left(const DMatrix& m, std::size_t n);

  bool operator==(const DMatrix&) const = default;

 private:
  std::size_t rows_ = 0;
  std::size_t cols_ = 0;
  std::vector<float> data_;
};

// PA = LU of a square matrix: L unit lower (below the diagonal), U upper (on and above it), and the
// row swap made at each column. A column whose largest magnitude is 0 is skipped and marks the
// factorisation singular; its zero pivot stays on the diagonal.
class LuFactorization {
 public:
  // Factorises the top-left n x n block of `m`.
  void factorize(const DMatrix& m, std::size_t n);
  std::size_t dim() const { return lu_.rows(); }
  bool is_singular() const { return singular_; }
  const DMatrix& lu() const { return lu_; }

  // Solves in place: the row swaps, then the unit lower and the upper triangle. Returns false when
  // it met a zero pivot: that entry is set to 0 (no response along a massless mode) and the rest
  // are solved as usual.
  // A vector whose length is not dim() stops the program.
  bool solve_in_place(std::span<float> v) const;

  bool operator==(const LuFactorization&) const = default;

 private:
  DMatrix lu_;
  std::vector<std::size_t> swaps_;
  bool singular_ = false;
};

}  // namespace tavorn2d::dynamics
