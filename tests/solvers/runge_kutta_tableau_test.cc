// The explicit pairs' coefficients checked in exact rational arithmetic: consistency, the
// order conditions of b and of the embedded b* (via rooted trees), and the continuous
// extension's end conditions and order conditions, identically in s.
#include "solvers/runge_kutta_tableaus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "solvers/rational.h"

namespace zelquin::ode {
namespace {

using testing::Rational;

// A rooted tree as the multiset of its subtrees (indices into the list of smaller trees),
// with its order rho and density gamma. Butcher's order conditions: a method with weights w
// has order p iff sum_i w_i Phi_i(tau) = 1/gamma(tau) for every tree with rho(tau) <= p,
// where Phi(leaf) = 1 and Phi_i(tau) = prod over subtrees sigma of sum_j a_ij Phi_j(sigma).
struct Tree {
  int order;
  Rational gamma;
  std::vector<Rational> phi;  // the elementary weights of the tableau's stages
};

void chooseSubtrees(const std::vector<Tree>& smaller, int remaining, std::size_t first,
                    std::vector<std::size_t>& chosen, std::vector<std::vector<std::size_t>>& out) {
  if (remaining == 0) {
    out.push_back(chosen);
    return;
  }
  for (std::size_t k = first; k < smaller.size(); ++k) {
    if (smaller[k].order > remaining) continue;
    chosen.push_back(k);
    chooseSubtrees(smaller, remaining - smaller[k].order, k, chosen, out);
    chosen.pop_back();
  }
}

std::vector<Tree> rootedTrees(const RungeKuttaTableau& tableau, int maxOrder) {
  const auto s = std::size_t(tableau.stages);
  std::vector<Tree> trees{{1, 1, std::vector<Rational>(s, 1)}};
  for (int order = 2; order <= maxOrder; ++order) {
    const std::vector<Tree> smaller = trees;
    std::vector<std::vector<std::size_t>> multisets;
    std::vector<std::size_t> chosen;
    chooseSubtrees(smaller, order - 1, 0, chosen, multisets);
    for (const auto& subtrees : multisets) {
      Tree tree{order, order, std::vector<Rational>(s, 1)};
      for (const std::size_t k : subtrees) {
        tree.gamma = tree.gamma * smaller[k].gamma;
        for (std::size_t i = 0; i < s; ++i) {
          Rational sum = 0;
          for (std::size_t j = 0; j < i; ++j) sum += Rational(tableau.a[i][j]) * smaller[k].phi[j];
          tree.phi[i] = tree.phi[i] * sum;
        }
      }
      trees.push_back(tree);
    }
  }
  return trees;
}

Rational weighted(const Fraction* w, const Tree& tree) {
  Rational sum = 0;
  for (std::size_t i = 0; i < tree.phi.size(); ++i) sum += Rational(w[i]) * tree.phi[i];
  return sum;
}

// The highest p such that the weights satisfy every condition up to order p (at most
// maxOrder - 1, so that a failure at maxOrder shows the order is not higher).
int attainedOrder(const Fraction* w, const std::vector<Tree>& trees) {
  int order = trees.back().order;
  for (const Tree& tree : trees) {
    if (weighted(w, tree) != 1 / tree.gamma) order = std::min(order, tree.order - 1);
  }
  return order;
}

class TableauTest : public ::testing::TestWithParam<const RungeKuttaTableau*> {
 protected:
  const RungeKuttaTableau& tableau() const { return *GetParam(); }
  std::size_t stages() const { return std::size_t(tableau().stages); }
};

TEST_P(TableauTest, NodesAreRowSumsAndTheLastRowIsTheWeights) {
  for (std::size_t i = 0; i < stages(); ++i) {
    Rational rowSum = 0;
    for (std::size_t j = 0; j < stages(); ++j) {
      if (j >= i) {
        EXPECT_EQ(Rational(tableau().a[i][j]), 0) << "explicit: a" << i << j;
      }
      rowSum += tableau().a[i][j];
    }
    EXPECT_EQ(rowSum, Rational(tableau().c[i])) << "row " << i;
    // First same as last: the last stage is f at the new solution.
    EXPECT_EQ(Rational(tableau().a[stages() - 1][i]), Rational(tableau().b[i])) << "b" << i;
  }
  EXPECT_EQ(Rational(tableau().c[stages() - 1]), 1);
  EXPECT_EQ(Rational(tableau().b[stages() - 1]), 0);
}

TEST_P(TableauTest, WeightsSumToOneAndErrorWeightsToZero) {
  Rational b = 0;
  Rational e = 0;
  for (std::size_t i = 0; i < stages(); ++i) {
    b += tableau().b[i];
    e += tableau().e[i];
  }
  EXPECT_EQ(b, 1);
  EXPECT_EQ(e, 0);
}

TEST_P(TableauTest, WeightsHaveExactlyTheirOrders) {
  const std::vector<Tree> trees = rootedTrees(tableau(), tableau().order + 1);
  // Trees per order 1..6: 1, 1, 2, 4, 9, 20 (a check of the tree generator itself).
  const int expectedCount[] = {0, 1, 2, 4, 8, 17, 37};
  EXPECT_EQ(int(trees.size()), expectedCount[tableau().order + 1]);

  EXPECT_EQ(attainedOrder(tableau().b, trees), tableau().order);

  Fraction bStar[kMaxStages];
  for (std::size_t i = 0; i < stages(); ++i) {
    // b* = b - e, formed exactly over the common denominator.
    const Fraction b = tableau().b[i];
    const Fraction e = tableau().e[i];
    bStar[i] = {b.num * e.den - e.num * b.den, b.den * e.den};
  }
  const std::vector<Tree> lower(trees.begin(),
                                trees.begin() + expectedCount[tableau().embeddedOrder + 1]);
  EXPECT_EQ(attainedOrder(bStar, lower), tableau().embeddedOrder);
}

TEST_P(TableauTest, InterpolantEndsOnTheStepAndMeetsItsOrderIdenticallyInS) {
  const auto& p = tableau().interpolant;
  for (std::size_t i = 0; i < stages(); ++i) {
    Rational atOne = 0;     // b_i(1)
    Rational slopeOne = 0;  // b_i'(1)
    for (int q = 1; q <= kMaxInterpolantDegree; ++q) {
      atOne += p[i][q - 1];
      slopeOne += Rational(q) * p[i][q - 1];
    }
    EXPECT_EQ(atOne, Rational(tableau().b[i])) << "b_" << i << "(1)";
    // b_i'(0) and b_i'(1) pick the first and the last stage: the dense solution has slope
    // f_n and f_{n+1} at the ends, so it is C1 across steps.
    EXPECT_EQ(Rational(p[i][0]), i == 0 ? 1 : 0) << "b_" << i << "'(0)";
    EXPECT_EQ(slopeOne, i == stages() - 1 ? 1 : 0) << "b_" << i << "'(1)";
  }
  // sum_i b_i(s) Phi_i(tau) = s^rho / gamma: coefficient by coefficient of s^q.
  for (const Tree& tree : rootedTrees(tableau(), tableau().interpolantOrder)) {
    for (int q = 1; q <= kMaxInterpolantDegree; ++q) {
      Rational sum = 0;
      for (std::size_t i = 0; i < stages(); ++i) sum += Rational(p[i][q - 1]) * tree.phi[i];
      EXPECT_EQ(sum, q == tree.order ? 1 / tree.gamma : 0)
          << "tree of order " << tree.order << ", power " << q;
    }
  }
}

std::string tableauName(const ::testing::TestParamInfo<const RungeKuttaTableau*>& param) {
  return param.param == &kDormandPrince54 ? "DormandPrince54" : "BogackiShampine32";
}

INSTANTIATE_TEST_SUITE_P(Pairs, TableauTest,
                         ::testing::Values(&kDormandPrince54, &kBogackiShampine32), tableauName);

}  // namespace
}  // namespace zelquin::ode
