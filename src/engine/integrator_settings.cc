// The integrator settings refused in the user's words, before an integrator sees them.
#include "engine/integrator_settings.h"

#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "platform/failure.h"
#include "platform/quoted_text.h"

namespace zelquin {
namespace {

// The most points per step the integrators deliver; a Refine of this or more fails there.
constexpr double kRefineLimit = 2147483648.0;

void require(bool valid, const std::optional<SettingSource>& source, std::string_view rule) {
  if (valid || !source) return;
  throw Failure(quote(source->file) + ": the value of " + quote(source->key) + " must be " +
                std::string(rule) + ", not " + quote(source->text) + ".");
}

}  // namespace

void checkIntegratorSettings(const OdeRunOptions& options) {
  const auto positiveFinite = [](double value) { return value > 0 && !std::isinf(value); };
  require(positiveFinite(options.relTol), options.relTolSource, "a finite positive number");
  require(positiveFinite(options.absTol), options.absTolSource, "a finite positive number");
  require(options.maxStep > 0, options.maxStepSource, "a positive number (Inf for no limit)");
  require(!(options.refine >= kRefineLimit), options.refineSource,
          "a number below 2147483648 (below 1 counts as 1)");
}

}  // namespace zelquin
