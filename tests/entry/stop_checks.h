// What a job that was asked to stop must leave, whenever the stop came: every result name
// holding nothing or a whole file (this run's, or the one that was there before), the
// message naming the signal and the result files the run had replaced, no temporaries, the
// model's files as they were, and a search's seed back unless its outcome replaced it.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace zelquin::e2e {

// The result files in the order a job writes them.
inline const std::vector<std::string> kResultNames = {"Time.txt", "Data.txt", "LD.txt",
                                                      "Temp.txt", "Vern.txt", "ParamVals.txt"};

// The names that the message of a stopped job says it replaced, in its order; false when
// the message says neither that it replaced some nor that it replaced none.
inline bool replacedNames(const std::string& message, std::vector<std::string>& names) {
  names.clear();
  if (message.find(" No result file was replaced") != std::string::npos) return true;
  const std::string lead = " This run had replaced ";
  const std::size_t start = message.find(lead);
  if (start == std::string::npos) return false;
  const std::size_t end = message.find(';', start);
  const std::string list = message.substr(start + lead.size(), end - start - lead.size());
  for (std::size_t open = list.find('"'); open != std::string::npos;) {
    const std::size_t close = list.find('"', open + 1);
    if (close == std::string::npos) return false;
    names.push_back(list.substr(open + 1, close - open - 1));
    open = list.find('"', close + 1);
  }
  return !names.empty();
}

// What is wrong with `after`, the directory a job left when it was stopped by the signal
// named `signal` ("SIGTERM"), having started from `before`; `completed` is what the same
// job leaves when it is not stopped. Empty when nothing is.
inline std::string stoppedDirectoryFaults(const Files& before, const Files& completed,
                                          const Files& after, const std::string& signal) {
  std::string faults;
  const auto at = [](const Files& files, const std::string& name) -> const std::string* {
    const auto found = files.find(name);
    return found == files.end() ? nullptr : &found->second;
  };
  const std::string* message = at(after, "ReturnMsg.txt");
  if (message == nullptr) return "no \"ReturnMsg.txt\"; ";
  if (!message->starts_with("Stopped by " + signal + " ")) {
    return "\"ReturnMsg.txt\" does not name " + signal + ": " + *message + "; ";
  }
  std::vector<std::string> replaced;
  if (!replacedNames(*message, replaced)) return "the message lists nothing: " + *message + "; ";

  // The files this run replaced come first in the order of writing, and hold this run's
  // results; every other result name holds what it held before, or nothing.
  std::vector<std::string> written;
  for (const std::string& name : kResultNames) {
    if (at(completed, name) != nullptr) written.push_back(name);
  }
  if (replaced.size() > written.size() ||
      !std::equal(replaced.begin(), replaced.end(), written.begin())) {
    faults += "the replaced files are not the first ones written: " + *message + "; ";
  }
  for (const std::string& name : kResultNames) {
    const std::string* now = at(after, name);
    const bool isReplaced = std::find(replaced.begin(), replaced.end(), name) != replaced.end();
    if (isReplaced) {
      if (now == nullptr || at(completed, name) == nullptr || *now != *at(completed, name)) {
        faults += name + " is listed as replaced but does not hold this run's result; ";
      }
    } else if (now != nullptr && (at(before, name) == nullptr || *now != *at(before, name))) {
      faults += name + " holds " + std::to_string(now->size()) +
                " bytes that are neither this run's result nor what it held before; ";
    }
  }
  // A search gives its seed back, unless its outcome replaced the seed, both files at once.
  const bool seeded = at(before, "Time.txt") != nullptr && at(before, "Data.txt") != nullptr;
  if (seeded) {
    const auto listed = [&](const char* name) {
      return std::find(replaced.begin(), replaced.end(), name) != replaced.end();
    };
    if (listed("Time.txt") != listed("Data.txt")) {
      faults += "only one of the seed's two files was replaced; ";
    }
    for (const char* name : {"Time.txt", "Data.txt"}) {
      if (!listed(name) && at(after, name) == nullptr) faults += std::string(name) + " is gone; ";
    }
  }
  for (const auto& [name, bytes] : after) {
    if (name.starts_with(".")) faults += "the temporary " + name + " is left; ";
  }
  // Inputs are consumed or still there as they were; the model's files and anything else
  // the directory held are untouched.
  for (const auto& [name, bytes] : before) {
    const bool result =
        std::find(kResultNames.begin(), kResultNames.end(), name) != kResultNames.end();
    const bool input = std::find(kJobInputs.begin(), kJobInputs.end(), name) != kJobInputs.end();
    if (result || name == "ReturnMsg.txt") continue;
    const std::string* now = at(after, name);
    if (now == nullptr ? !input : *now != bytes) faults += name + " was changed; ";
  }
  for (const auto& [name, bytes] : after) {
    const bool result =
        std::find(kResultNames.begin(), kResultNames.end(), name) != kResultNames.end();
    if (!result && name != "ReturnMsg.txt" && !name.starts_with(".") &&
        at(before, name) == nullptr) {
      faults += name + " is new; ";
    }
  }
  return faults;
}

}  // namespace zelquin::e2e
