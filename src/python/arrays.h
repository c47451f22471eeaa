// NumPy arrays to and from the engine's tables, for the extension's bindings.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <complex>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "entry/in_process_job.h"
#include "platform/types.h"
#include "solvers/floquet.h"

namespace zelquin {

namespace py = pybind11;

// What the bindings take: any array-like of numbers, as contiguous doubles.
using InputArray = py::array_t<double, py::array::c_style | py::array::forcecast>;

// The values of `table` as an array that owns them without a copy: one dimension for a
// table of one column (times, temperatures), two otherwise.
inline py::array toArray(DenseTable&& table, bool oneColumn) {
  std::vector<py::ssize_t> shape{py::ssize_t(table.rows)};
  if (!oneColumn) shape.push_back(py::ssize_t(table.cols));
  if (table.values.empty()) return py::array_t<double>(shape);
  auto owned = std::make_unique<std::vector<double>>(std::move(table.values));
  const py::capsule free(owned.get(), [](void* p) { delete static_cast<std::vector<double>*>(p); });
  double* values = owned.release()->data();
  return py::array_t<double>(shape, values, free);
}

inline py::array toArray(std::vector<double>&& column) {
  DenseTable table;
  table.rows = column.size();
  table.cols = 1;
  table.values = std::move(column);
  return toArray(std::move(table), true);
}

// A matrix as a two-dimensional array (a copy, row-major as NumPy's default).
inline py::array toArray(const Matrix& matrix) {
  py::array_t<double> out({py::ssize_t(matrix.rows()), py::ssize_t(matrix.cols())});
  auto view = out.mutable_unchecked<2>();
  for (Eigen::Index r = 0; r < matrix.rows(); ++r) {
    for (Eigen::Index c = 0; c < matrix.cols(); ++c) view(r, c) = matrix(r, c);
  }
  return out;
}

inline py::array toArray(const ode::ComplexVector& vector) {
  py::array_t<std::complex<double>> out(py::ssize_t(vector.size()));
  auto view = out.mutable_unchecked<1>();
  for (Eigen::Index k = 0; k < vector.size(); ++k) view(k) = vector[k];
  return out;
}

// The numbers of a one-dimensional array.
inline std::vector<double> doublesOf(const InputArray& array, const char* name) {
  if (array.ndim() != 1)
    throw std::invalid_argument(std::string(name) + " must be one-dimensional");
  return {array.data(), array.data() + array.size()};
}

// The rows of a two-dimensional array.
inline DenseTable tableOf(const InputArray& array, const char* name) {
  if (array.ndim() != 2)
    throw std::invalid_argument(std::string(name) + " must be two-dimensional");
  DenseTable table;
  table.rows = std::size_t(array.shape(0));
  table.cols = std::size_t(array.shape(1));
  table.values.assign(array.data(), array.data() + array.size());
  return table;
}

}  // namespace zelquin
