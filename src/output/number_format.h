// The "%f" number form of the result files, fast and independent of the locale.
#pragma once

#include <string>

namespace zelquin {

// Appends v as "%f" writes it (fixed, six digits after the point). Values that are not
// finite are written "NaN", "Inf" and "-Inf".
void appendFixed(std::string& out, double v);

}  // namespace zelquin
