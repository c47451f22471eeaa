// The collocation equations on one mesh: the piecewise cubic through the nodes, its residuals
// at the midpoints (Simpson's rule), the boundary conditions, and the Newton matrix.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/types.h"
#include "solvers/bvp/block_bidiagonal_lu.h"
#include "solvers/bvp/bvp_problem.h"

namespace zelquin::bvp {

// The mesh: nodes x_0 < ... < x_N, and which of them are jumps of f. A jump node has two
// slopes: the interval on its left sees f from the left, the one on its right f from the
// jump on. The left side is evaluated at the double just below the node, which every
// right-continuous lookup of the model reads as the side before the jump.
struct Mesh {
  std::vector<double> x;
  std::vector<char> jump;  // 1 at a node where f jumps; such a node is never removed

  std::size_t points() const { return x.size(); }
  std::size_t intervals() const { return x.size() - 1; }
};

// The time at which the interval left of node k evaluates f at that node.
double leftTime(const Mesh& mesh, std::size_t k);

// The collocation quantities at one iterate: y (n x (N + 1)) and the unknown parameters p
// (k values, none for most problems).
struct Collocation {
  Matrix y;
  Vector p;
  Matrix right;  // f(x_k, y_k): the slope at node k of the interval on its right (and at b)
  Matrix left;   // f(x_k^-, y_k) at a jump node; columns of other nodes are not used
  Matrix midY;   // the cubic at the midpoints, n x N
  Matrix midF;   // f there
  Matrix phi;    // Simpson's residuals y_{i+1} - y_i - h/6 (f_i + 4 f_mid + f_{i+1}), n x N
  Vector g;      // bc(y_0, y_N, p): n + k values

  // The slope at the right end of interval i (node i + 1 seen from the left).
  auto slopeInto(const Mesh& mesh, std::size_t i) const {
    return mesh.jump[i + 1] ? left.col(Eigen::Index(i + 1)) : right.col(Eigen::Index(i + 1));
  }
  auto slopeOutOf(std::size_t i) const { return right.col(Eigen::Index(i)); }
};

// Bytes held per mesh point by one Collocation.
std::size_t collocationBytesPerPoint(Eigen::Index n);

// Fills c from c.y on the mesh. False if a residual is not a finite number.
bool evaluate(BvpProblem& problem, const Mesh& mesh, Collocation& c);

// The residuals as one right-hand side of the Newton system: column 0 = -g, column i + 1 =
// -phi_i (no parameters).
void newtonRightHandSide(const Collocation& c, Matrix& rhs);
// The same with parameters: column 0 the first n values of -g, rhsP the last k.
void newtonRightHandSide(const Collocation& c, Matrix& rhs, Vector& rhsP);

enum class Factorisation { kDone, kSingular, kNotFinite };

// Forms the Jacobian blocks at the iterate c (evaluated), the parameters' columns included,
// and factors the Newton matrix.
Factorisation factorNewtonMatrix(BvpProblem& problem, const Mesh& mesh, const Collocation& c,
                                 BlockBidiagonalLu& lu);

}  // namespace zelquin::bvp
