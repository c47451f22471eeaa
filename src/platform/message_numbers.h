// Numbers as the messages write them, in one place: every message of the program that
// shows a number (a time, a value read, an option, a count) writes it with one of these.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zelquin {

// The shortest text that reads back as the same double ("40", "2.5", "1e-07"), and "NaN",
// "Inf", "-Inf" for the others.
std::string numberText(double value);

// `digits` significant digits (at most 40), as "%.*g" writes them in the "C" locale
// ("0.001", "1.5e+06"), and "NaN", "Inf", "-Inf" for the others.
std::string significantText(double value, int digits);

// "34 parameters", "1 state".
std::string countText(std::size_t count, std::string_view noun);

}  // namespace zelquin
