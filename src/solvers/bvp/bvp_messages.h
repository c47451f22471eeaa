// The boundary-value solver's failure and warning texts, in one place.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zelquin::bvp::messages {

// The identifiers of the warnings a solve returns after when it cannot meet the tolerance.
inline constexpr std::string_view kNMaxExceededId = "bvp4c:NMaxExceeded";
inline constexpr std::string_view kMeshTooFineId = "bvp4c:MeshTooFine";
inline constexpr std::string_view kMeshesExhaustedId = "bvp4c:MeshesExhausted";

inline constexpr std::string_view kTooFewPoints =
    "The initial guess must have at least two distinct mesh points.";
inline constexpr std::string_view kParametersNotFinite =
    "The guess of the unknown parameters is not finite.";
inline constexpr std::string_view kSingularJacobian =
    "Unable to solve the collocation equations: a singular Jacobian was encountered.";

// `The option "NMax" must be a positive whole number, not "abc".` (the text quoted as every
// message quotes input: control bytes shown, long texts cut)
std::string invalidNMax(std::string_view text);
// `The option "RelTol" must be a positive finite number, not NaN.`
std::string invalidTolerance(std::string_view option, double value);

// A guess with unknown parameters handed to the call form that has none.
std::string parametersWithoutFunctions(std::size_t k);

// The seed's shape: its values do not match its points, or it has no components.
std::string seedShape(std::size_t rows, std::size_t columns, std::size_t points);
// A seed time or value that is not a finite number (point is 1-based).
std::string seedNotFinite(std::size_t point);
// A seed time below the one before it (point is 1-based).
std::string seedDecreasing(std::size_t point, double x, double previous);

// A routine of the caller returned a result of the wrong size.
std::string resultSize(std::string_view routine, std::size_t rows, std::size_t columns,
                       std::size_t expectedRows, std::size_t expectedColumns);

// Values that are not finite numbers: the collocation residuals or the Jacobian, on a mesh
// of so many points.
std::string residualNotFinite(std::size_t points);
std::string jacobianNotFinite(std::size_t points);
// No damped Newton step reduced the residual.
std::string newtonCannotGoOn(std::size_t points);
// The residuals were met but Newton's iteration did not settle, pass after pass.
std::string newtonNotConverged(std::size_t points);

// The warnings: the tolerance cannot be met within NMax points, or on intervals that cannot
// be divided further.
std::string nMaxExceeded(std::size_t nMax, std::size_t points, double maxResidual);
std::string meshTooFine(std::size_t points, double maxResidual);
// So many meshes were tried without meeting the tolerance.
std::string meshesExhausted(std::size_t meshes, std::size_t points, double maxResidual);

}  // namespace zelquin::bvp::messages
