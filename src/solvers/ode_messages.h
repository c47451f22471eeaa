// The integrators' failure texts, in one place: each names the option or the time reached.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/message_numbers.h"

namespace zelquin::ode::messages {

// Fixed parts of the texts; tests build the expected whole texts from the functions below.
inline constexpr std::string_view kPositiveFinite = "must be a positive finite number";
inline constexpr std::string_view kPositiveOrInf = "must be a positive number (Inf for no limit)";
inline constexpr std::string_view kFiniteRefine = "must be a finite number below 2147483648";
inline constexpr std::string_view kTolerancesNotMet =
    "Unable to meet the integration tolerances without reducing the step size below the "
    "smallest value allowed";
inline constexpr std::string_view kNewtonNotConverged =
    "The corrector iteration does not converge even with the smallest step size allowed";

// The numbers of these texts, as the platform writes numbers in messages: values with 6
// significant digits, times with 15 (so that a time just before a jump does not read as the
// jump), step sizes with 3.
inline std::string valueText(double value) { return significantText(value, 6); }
inline std::string timeText(double t) { return significantText(t, 15); }
inline std::string stepText(double h) { return significantText(h, 3); }

// `The option "RelTol" must be a positive finite number, not NaN.`
std::string invalidOption(std::string_view option, std::string_view rule, double value);

// The option MaxStep is so small that no step could advance the integration from t.
std::string maxStepBelowMinimum(double maxStep, double hmin, double t);

// A span whose ends coincide or are not finite numbers.
std::string emptySpan(double t);
std::string spanNotFinite(double t0, double tf);

// A rejection at the smallest step size: the time reached and that step size.
std::string tolerancesNotMet(double hmin, double t);
std::string newtonNotConverged(double hmin, double t);

// The model gave a derivative that is not finite (component is 1-based): where the
// integration starts (at t0 or afresh at a jump), or in every attempt down to the smallest
// step size.
std::string derivativeNotFiniteAt(double t, std::size_t component, double value);
std::string derivativeNotFinite(double t, std::size_t component, double value, double hmin);

// Event function number `event` (1-based) gave NaN, which has no sign, at time t.
std::string eventNotANumber(std::size_t event, double t);

// The model filled a derivative of the wrong length.
std::string derivativeSize(std::size_t got, std::size_t expected);

}  // namespace zelquin::ode::messages
