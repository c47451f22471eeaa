// The integration spans cut at the state perturbation times.
#include "input/time_spans.h"

#include <gtest/gtest.h>

#include <sstream>

namespace zelquin {
namespace {

std::string spans(const std::vector<double>& times, double tmax) {
  std::vector<StatePerturbation> perturbations;
  for (const double time : times) perturbations.push_back({1, time, 1, 'a'});
  std::ostringstream out;
  for (const TimeSpan& span : buildTimeSpans(perturbations, tmax)) {
    out << '(' << span.start << ',' << span.end << ')';
  }
  return out.str();
}

TEST(BuildTimeSpansTest, ANewSpanAtEachDistinctTime) {
  const struct {
    std::vector<double> times;
    double tmax;
    const char* expected;
  } cases[] = {
      {{}, 48, "(0,48)"},
      {{10, 20}, 48, "(0,10)(10,20)(20,48)"},
      {{0, 0, 10}, 48, "(0,10)(10,48)"},  // no span before a first time of 0
      {{5, 5}, 48, "(0,5)(5,48)"},        // both applied at the start of the second span
      {{10, 48}, 48, "(0,10)(10,48)"},    // no span starts at tmax
      {{10, 60}, 48, "(0,10)(10,60)"},    // the last span may end after tmax
      {{-5}, 48, "(-5,48)"},
      {{20, 10}, 48, "(0,20)(20,10)(10,48)"},  // file order, not sorted
      {{0}, 0, ""},
      {{}, 0, "(0,0)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(spans(c.times, c.tmax), c.expected) << testing::PrintToString(c.times);
  }
}

}  // namespace
}  // namespace zelquin
