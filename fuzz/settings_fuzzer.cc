// "Settings.txt": the reader against a line-by-line model of the file (a key up to the
// first "=", the value to the line end, blank lines skipped, a line of text without "="
// refused), and the file's fate (deleted once read, also when a line is refused).
#include <array>
#include <optional>
#include <string>

#include "fuzz_support.h"
#include "input/settings_reader.h"
#include "platform/failure.h"
#include "platform/memory_file_system.h"
#include "platform/number_text.h"

namespace zelquin::fuzz {
namespace {

// What a correct read of one text must give: the settings and envFile value its lines set, or a
// refusal.
struct Model {
  SettingsFile file;
  bool refused = false;
};

Model modelOf(const std::string& text) {
  Model model;
  RunSettings& s = model.file.settings;
  for (std::size_t at = 0; at < text.size();) {
    // Without a final line end, find gives npos and min cuts it to the text size: for "a=1", end
    // is 3 and at becomes 4, which ends the loop.
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    // This has to come before the search for "=", or a line of blanks would count as refused.
    if (line.find_first_not_of(" \t\r\v\f") == std::string::npos) continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) {
      model.refused = true;
      return model;
    }
    // Nothing is trimmed and only the first "=" splits: "envFile=a=b" gives the value "a=b", while
    // " relt=1" has the key " relt", which matches no setting.
    const std::string key = line.substr(0, equals);
    const std::string value = line.substr(equals + 1);
    // A repeated key overwrites the earlier value, so the last line wins.
    if (key == "maxStep") s.maxStep = str2double(value);
    if (key == "relt") s.relt = str2double(value);
    if (key == "abst") s.abst = str2double(value);
    if (key == "refine") s.refine = str2double(value);
    if (key == "maxMemoryMB") s.maxMemoryMB = str2double(value);
    for (const char* numeric : {"maxStep", "relt", "abst", "refine", "maxMemoryMB"}) {
      if (key == numeric) s.numberTexts[key] = value;
    }
    if (key == "solver") s.ODESolver = value;
    if (key == "NMax") s.NMax = value;
    if (key == "envFile") model.file.envFile = value;
  }
  return model;
}

bool sameNumber(const std::optional<double>& a, const std::optional<double>& b) {
  // The fuzz:: is needed: a plain sameNumber would find this overload first, turn the doubles back
  // into optionals and call itself without end.
  return a.has_value() == b.has_value() && (!a || fuzz::sameNumber(*a, *b));
}

bool sameSettings(const RunSettings& a, const RunSettings& b) {
  return sameNumber(a.maxStep, b.maxStep) && sameNumber(a.relt, b.relt) &&
         sameNumber(a.abst, b.abst) && sameNumber(a.refine, b.refine) &&
         sameNumber(a.maxMemoryMB, b.maxMemoryMB) && a.ODESolver == b.ODESolver &&
         a.NMax == b.NMax && a.numberTexts == b.numberTexts;
}

}  // namespace
}  // namespace zelquin::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zelquin;
  const std::string bytes(fuzz::asText(data, size));
  MemoryFileSystem files;
  files.files["Settings.txt"] = bytes;
  // Declared outside the try so that the handler can still look at ENVFILE after a failure.
  RunState state;
  const fuzz::Model model = fuzz::modelOf(toTextMode(bytes));
  try {
    const RunSettings settings = ReadSettings(state, files);
    fuzz::check(!model.refused, "a line without \"=\" was accepted");
    fuzz::check(fuzz::sameSettings(settings, model.file.settings),
                "settings differ from the lines");
    fuzz::check(state.ENVFILE == model.file.envFile, "ENVFILE differs from the envFile line");
  } catch (const Failure& failure) {
    fuzz::check(model.refused, "a well-formed file was refused");
    fuzz::checkMessage(failure.message());
    // This holds even when a good envFile line comes before the refused one, as in "envFile=a"
    // followed by "x".
    fuzz::check(!state.ENVFILE, "a refused file set ENVFILE");
  }
  // Consumed once read, refused or not: every job brings a fresh one.
  fuzz::check(files.files.empty(), "\"Settings.txt\" is left after a read");
  return 0;
}
