// The text of a run that reached its memory limit during the integration.
#include "engine/memory_limit_message.h"

#include <cmath>

#include "platform/memory_budget.h"
#include "platform/message_numbers.h"
#include "platform/messages.h"

namespace zelquin {
namespace {

// ode45's own Refine: a run that asks for more points per step is told so.
constexpr double kUsualRefine = 4;
// Steps that average at least this share of MaxStep are held back by it.
constexpr double kHeldByMaxStep = 0.5;
// Steps that would cover the run only in more than this many look held back by stiffness:
// an explicit method's steps stay at its stability bound, however smooth the solution.
constexpr double kStiffStepCount = 1e6;

}  // namespace

std::string memoryLimitMessage(const MemoryLimitReached& facts) {
  const double refine = facts.refine >= 1 ? std::trunc(facts.refine) : 1;
  std::string text = "The run has reached its memory limit of " + limitText(facts.limit) +
                     " at time t = " + significantText(facts.reached, 6) + ", with " +
                     std::to_string(facts.rows) + " result rows of " +
                     std::to_string(facts.values) + " values.";
  if (refine > kUsualRefine) {
    text += " Each step delivers Refine (" + significantText(refine, 10) +
            ") points: a smaller Refine needs fewer rows.";
  }
  const double covered = std::abs(facts.reached - facts.start);
  if (facts.rows >= 2 && covered > 0) {
    const double meanStep = covered * refine / double(facts.rows - 1);
    const std::string steps = " The steps average " + significantText(meanStep, 2);
    const std::string maxStep = "MaxStep (" + numberText(facts.maxStep) + ")";
    if (meanStep >= kHeldByMaxStep * facts.maxStep) {
      text += steps + ", as short as " + maxStep + " allows: a larger MaxStep may do.";
    } else if (facts.explicitMethod &&
               std::abs(facts.end - facts.start) > kStiffStepCount * meanStep) {
      text += steps + ", far below " + maxStep + ": the problem looks stiff for " +
              std::string(facts.solver) + ", an explicit solver, so a stiff solver may do.";
    }
  }
  return text + raiseLimitAdvice(facts.limit);
}

}  // namespace zelquin
