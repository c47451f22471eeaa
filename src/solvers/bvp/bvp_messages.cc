// The boundary-value solver's failure and warning texts.
#include "solvers/bvp/bvp_messages.h"

#include "platform/quoted_text.h"
#include "solvers/ode_messages.h"

namespace zelquin::bvp::messages {

namespace {

// Turns the values behind a failed or inaccurate boundary-value solve into readable sentences; the
// functions keep no state and only return strings, leaving their use to the caller. Two helpers
// supply shared endings. onMesh gives a fragment with a leading space and no full stop, so its
// callers add the stop themselves. lastMeshReturned gives a whole sentence with its own stop, so
// its callers must end their sentence first.
std::string onMesh(std::size_t points) {
  return " on a mesh of " + std::to_string(points) + " points";
}

// What every warning adds: the solve returns its last mesh and solution anyway.
std::string lastMeshReturned(std::size_t points, double maxResidual) {
  return " The last mesh of " + std::to_string(points) +
         " points and the solution are returned; the largest residual is " +
         ode::messages::valueText(maxResidual) + ".";
}

}  // namespace

// Takes the option as text, so that input that is no number at all can be shown; quote supplies
// the quotation marks.
std::string invalidNMax(std::string_view text) {
  return "The option \"NMax\" must be a positive whole number, not " + quote(text) + ".";
}

std::string invalidTolerance(std::string_view option, double value) {
  return ode::messages::invalidOption(option, ode::messages::kPositiveFinite, value);
}

std::string parametersWithoutFunctions(std::size_t k) {
  return "The initial guess has " + std::to_string(k) +
         " unknown parameters, but bvp4c's right-hand side and boundary conditions take none.";
}

// A 0 x 5 seed on 5 points is also described here: its columns match, but it has no components.
std::string seedShape(std::size_t rows, std::size_t columns, std::size_t points) {
  return "The initial guess must have one column of at least one value per mesh point, not " +
         std::to_string(rows) + " x " + std::to_string(columns) + " values for " +
         std::to_string(points) + " points.";
}

// The index is printed as passed, so a caller counting from 0 must add 1 first.
std::string seedNotFinite(std::size_t point) {
  return "The initial guess is not finite at mesh point " + std::to_string(point) + ".";
}

std::string seedDecreasing(std::size_t point, double x, double previous) {
  return "The mesh points of the initial guess must increase: point " + std::to_string(point) +
         " (" + ode::messages::timeText(x) + ") lies below the one before it (" +
         ode::messages::timeText(previous) + ").";
}

// The routine's name follows "The", so it must come without an article: "right-hand side" with 3 x
// 1 for 2 x 1 gives "The right-hand side returned 3 x 1 values instead of 2 x 1."
std::string resultSize(std::string_view routine, std::size_t rows, std::size_t columns,
                       std::size_t expectedRows, std::size_t expectedColumns) {
  return "The " + std::string(routine) + " returned " + std::to_string(rows) + " x " +
         std::to_string(columns) + " values instead of " + std::to_string(expectedRows) + " x " +
         std::to_string(expectedColumns) + ".";
}

std::string residualNotFinite(std::size_t points) {
  return "Unable to solve the collocation equations: the residual is not finite" + onMesh(points) +
         ".";
}

std::string jacobianNotFinite(std::size_t points) {
  return "Unable to solve the collocation equations: the Jacobian is not finite" + onMesh(points) +
         ".";
}

std::string newtonCannotGoOn(std::size_t points) {
  return "Unable to solve the collocation equations: no Newton step reduces the residual" +
         onMesh(points) + ".";
}

std::string newtonNotConverged(std::size_t points) {
  return "Unable to solve the collocation equations: the Newton iteration does not converge" +
         onMesh(points) + ".";
}

// nMax is the limit and points the size of the mesh handed back, so the two numbers may differ in
// one message, such as 500 and 400.
std::string nMaxExceeded(std::size_t nMax, std::size_t points, double maxResidual) {
  return "Unable to meet the tolerance without using more than " + std::to_string(nMax) +
         " mesh points." + lastMeshReturned(points, maxResidual);
}

std::string meshTooFine(std::size_t points, double maxResidual) {
  return "Unable to meet the tolerance on intervals too short to be divided." +
         lastMeshReturned(points, maxResidual);
}

std::string meshesExhausted(std::size_t meshes, std::size_t points, double maxResidual) {
  return "Unable to meet the tolerance on " + std::to_string(meshes) + " meshes." +
         lastMeshReturned(points, maxResidual);
}

}  // namespace zelquin::bvp::messages
