// The location of the events of an integration.
#include "solvers/event_locator.h"

#include <cmath>
#include <utility>

#include "platform/failure.h"
#include "solvers/brent_zero.h"
#include "solvers/ode_messages.h"

namespace zelquin::ode {

namespace {

bool counts(EventDirection direction, bool rising) {
  return direction == EventDirection::kEither || (direction == EventDirection::kRising) == rising;
}

}  // namespace

EventLocator::EventLocator(const std::vector<Event>& events, Eigen::Index n, OdeStats& stats,
                           std::vector<EventHit>& hits)
    : events_(events), stats_(stats), hits_(hits) {
  if (events_.empty()) return;
  records_.resize(events_.size());
  for (Record& r : records_) r.zeroY.resize(n);
  look_.resize(n);
  work_.resize(n);
}

double EventLocator::evaluate(std::size_t index, double at, const Vector& y) {
  ++stats_.eventEvaluations;
  const double value = events_[index].g(at, y);
  if (std::isnan(value)) throw Failure(messages::eventNotANumber(index + 1, at));
  return value;
}

void EventLocator::report(std::size_t index, double t, const Vector& y, bool rising) {
  if (counts(events_[index].direction, rising)) hits_.push_back({t, index, rising, y});
}

void EventLocator::start(double t, double at, const Vector& y) {
  if (!active()) return;
  look(t, at, y, nullptr, nullptr);
}

void EventLocator::jump(double t, double at, const Vector& y) {
  if (!active()) return;
  const std::size_t from = hits_.size();
  look(t, at, y, nullptr, nullptr);
  order(from);
}

void EventLocator::step(const Stepper& stepper, const StepSpan& span, std::size_t refine,
                        std::size_t refinePoints, bool withEnd, const Vector& end) {
  if (!active()) return;
  forward_ = span.h > 0 ? 1 : -1;
  const std::size_t from = hits_.size();
  // The Refine points as the driver delivers them, then the end.
  for (std::size_t j = 1; j <= refinePoints; ++j) {
    const double s = double(j) / double(refine);
    stepper.interpolate(s, look_);
    const double tau = span.t + s * span.h;
    look(tau, span.sides.at(tau), look_, &stepper, &span);
  }
  if (withEnd) look(span.tNew, span.sides.at(span.tNew), end, &stepper, &span);
  order(from);
}

void EventLocator::look(double tau, double at, const Vector& y, const Stepper* stepper,
                        const StepSpan* span) {
  for (std::size_t i = 0; i < events_.size(); ++i) {
    Record& r = records_[i];
    const double value = evaluate(i, at, y);
    if (value == 0) {
      // No sign: a crossing at tau if the next sign is the other one.
      if (r.sign != 0 && !r.zeroPending) {
        r.zeroPending = true;
        r.zeroT = tau;
        r.zeroY = y;
      }
      r.last = 0;
      continue;
    }
    const int sign = value > 0 ? 1 : -1;
    if (r.sign != 0 && sign != r.sign) {
      // Rising in time, whichever way the integration goes.
      const bool rising = (sign > 0) == (forward_ > 0);
      if (r.zeroPending) {
        report(i, r.zeroT, r.zeroY, rising);
      } else if (span == nullptr) {
        report(i, tau, y, rising);  // between the two sides of a jump
      } else if (counts(events_[i].direction, rising)) {
        // Between the previous look (at prevT_, in this step) and this one, on the
        // continuous extension.
        const auto g = [&](double t) {
          stepper->interpolate((t - span->t) / span->h, work_);
          const double v = evaluate(i, span->sides.at(t), work_);
          return v;
        };
        const double t = brentZero(g, prevT_, r.last, tau, value);
        if (t == tau) {
          report(i, t, y, rising);
        } else {
          stepper->interpolate((t - span->t) / span->h, work_);
          report(i, t, work_, rising);
        }
      }
    }
    r.sign = sign;
    r.zeroPending = false;
    r.last = value;
  }
  prevT_ = tau;
}

void EventLocator::order(std::size_t from) {
  // Insertion into place, by time in the direction of the integration and then by index:
  // few crossings per step, and those before `from` are in order already. A crossing at a
  // zero found steps ago may belong before some of them.
  const auto before = [this](const EventHit& x, const EventHit& y) {
    if (x.t != y.t) return forward_ * (x.t - y.t) < 0;
    return x.index < y.index;
  };
  for (std::size_t k = from; k < hits_.size(); ++k) {
    for (std::size_t j = k; j > 0 && before(hits_[j], hits_[j - 1]); --j) {
      std::swap(hits_[j], hits_[j - 1]);
    }
  }
}

}  // namespace zelquin::ode
