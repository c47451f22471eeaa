// The "%f" number form of the result files, fast and independent of the locale.
#pragma once

#include <cstddef>
#include <string>

namespace zelquin {

// The longest text writeFixed produces: "-", the 309 digits of the largest double, ".", six
// digits.
inline constexpr std::size_t kMaxFixedLength = 317;

// Writes v as "%f" writes it (fixed, six digits after the point, rounded as printf rounds)
// to `first`, which must have room for kMaxFixedLength characters; returns the end. Values
// that are not finite are written "NaN", "Inf" and "-Inf".
char* writeFixed(char* first, double v);

// Appends v in the same form.
void appendFixed(std::string& out, double v);

}  // namespace zelquin
