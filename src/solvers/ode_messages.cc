// The integrators' failure texts.
#include "solvers/ode_messages.h"

namespace zelquin::ode::messages {

namespace {

// Starts with a space and ends without a full stop, so a caller can close the sentence or carry it
// on, as derivativeNotFinite does.
std::string atTime(double t) { return " at time t = " + timeText(t); }

}  // namespace

std::string invalidOption(std::string_view option, std::string_view rule, double value) {
  // The rule is a predicate that follows the quoted name. Both views are copied into strings
  // because std::string has no + for a string_view before C++26.
  return "The option \"" + std::string(option) + "\" " + std::string(rule) + ", not " +
         valueText(value) + ".";
}

std::string maxStepBelowMinimum(double maxStep, double hmin, double t) {
  return "The option \"MaxStep\" (" + valueText(maxStep) +
         ") is smaller than the smallest step size allowed (" + stepText(hmin) + ")" + atTime(t) +
         ".";
}

std::string emptySpan(double t) {
  return "The time span is empty: it starts and ends at t = " + timeText(t) + ".";
}

std::string spanNotFinite(double t0, double tf) {
  // An end may be NaN or infinite here, and a finite one is rounded to 6 digits.
  return "The time span must have finite ends, not [" + valueText(t0) + ", " + valueText(tf) + "].";
}

std::string tolerancesNotMet(double hmin, double t) {
  // The fixed part ends in "allowed" without punctuation, so the step size in parentheses reads as
  // that smallest value.
  return std::string(kTolerancesNotMet) + " (" + stepText(hmin) + ")" + atTime(t) + ".";
}

std::string newtonNotConverged(double hmin, double t) {
  return std::string(kNewtonNotConverged) + " (" + stepText(hmin) + ")" + atTime(t) + ".";
}

std::string derivativeNotFiniteAt(double t, std::size_t component, double value) {
  // The index is printed as given, so a caller holding a 0-based one must add 1 first.
  return "The derivative is not finite (component " + std::to_string(component) + " is " +
         valueText(value) + ")" + atTime(t) + ".";
}

std::string derivativeNotFinite(double t, std::size_t component, double value, double hmin) {
  return "The derivative is not finite (component " + std::to_string(component) + " is " +
         valueText(value) + ")" + atTime(t) + ", even with the smallest step size allowed (" +
         stepText(hmin) + ").";
}

std::string eventNotANumber(std::size_t event, double t) {
  return "The event function " + std::to_string(event) + " is not a number" + atTime(t) + ".";
}

std::string derivativeSize(std::size_t got, std::size_t expected) {
  // Both counts have the same type, so swapped arguments would compile and misreport.
  return "The model returned " + std::to_string(got) + " derivative values for " +
         std::to_string(expected) + " states.";
}

}  // namespace zelquin::ode::messages
