// How ode113 chooses the order and the step size together, from the error estimates of
// the latest attempt at orders k-2 ... k+1 (Shampine & Gordon's step routine). Pure
// functions, so that each rule can be checked on its own.
#pragma once

namespace zelquin::ode {

// The estimates of one attempt at order k, each the weighted norm of the local error the
// formula of that order would have made (0 where an order does not exist).
struct AdamsEstimates {
  int k;
  double erk;
  double erkm1;  // order k - 1, for k >= 2
  double erkm2;  // order k - 2, for k >= 3
};

// The order the estimates favour before the step is judged: k - 1 when the lower orders
// would have done as well (for k >= 3 both of them, for k = 2 clearly), otherwise k.
int orderAfterEstimates(const AdamsEstimates& e);

// A rejected attempt, the `failures`-th of its step, with `knew` from orderAfterEstimates:
// the order and the factor for the retry. Halve; from the third failure use order 1, from
// the fourth shrink by the estimate when that asks for more than halving.
struct AdamsRetry {
  int k;
  double factor;
};
AdamsRetry retryAfterRejection(const AdamsEstimates& e, int knew, int failures, double relTol);

// An accepted attempt: the order and the step factor for the next step. `ns` counts the
// steps taken with the present step size; `erkp1` (order k + 1) is used only when
// ns >= k + 1, outside the start-up phase and when the order is not to be lowered. In the
// start-up phase the order rises by one and the step doubles, until the estimates first
// favour a lower order or the order reaches `maxOrder`.
struct AdamsNext {
  int k;
  double factor;
  bool phase1;  // still in the start-up phase
};
AdamsNext nextAfterSuccess(const AdamsEstimates& e, int knew, double erkp1, int ns, bool phase1,
                           int maxOrder, double relTol);

}  // namespace zelquin::ode
