// Work of the engine that a KeyboardInterrupt can stop: it runs on a thread of its own while
// the caller's thread, without the GIL, waits for it, taking the GIL between waits to let
// the interpreter run its signal handlers (PyErr_CheckSignals). When one raises (Ctrl-C's
// KeyboardInterrupt), the work's cancellation is asked to stop it, the thread is joined and
// the exception raised, with a note that says how soon the work stopped. Nothing here
// installs a handler: the interpreter's own are run, in its main thread only, so a call
// from another thread waits for its work as it would.
#pragma once

#include <pybind11/pybind11.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <future>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

#include "platform/cancellation.h"

namespace zelquin {

// How often the waiting thread looks at the signals: a stop asked then reaches the work
// within a step or a Newton iteration, well inside half a second.
inline constexpr std::chrono::milliseconds kSignalPoll{20};

// Adds `text` to the notes of the exception `raised` (PEP 678).
inline void addNote(pybind11::error_already_set& raised, const std::string& text) {
  const pybind11::object value = raised.value();
  if (pybind11::hasattr(value, "add_note")) value.attr("add_note")(text);
}

// The text of a stop that came from somewhere else than this call's interrupt (which raises
// instead): a job of the package is stopped only through its own call.
inline std::string stoppedText(int signal) {
  return "Internal error: the work was stopped (signal " + std::to_string(signal) + ").";
}

// Calls work(cancellation) on a thread of its own and returns what it returns (a value with
// a stoppedBy member: nonzero when the work ended on the stop); must be called with the GIL
// held, and `work` must not touch Python objects.
template <class Work>
std::invoke_result_t<Work&, const Cancellation&> interruptible(Work work) {
  namespace py = pybind11;
  using Value = std::invoke_result_t<Work&, const Cancellation&>;
  Cancellation cancellation;
  std::packaged_task<Value()> task([&work, &cancellation] { return work(cancellation); });
  std::future<Value> done = task.get_future();
  std::thread thread;
  {
    const py::gil_scoped_release released;
    thread = std::thread(std::move(task));
  }
  const auto joined = [&thread] {
    const py::gil_scoped_release released;
    thread.join();
  };
  for (;;) {
    bool ready = false;
    {
      const py::gil_scoped_release released;
      ready = done.wait_for(kSignalPoll) == std::future_status::ready;
    }
    if (ready) break;
    if (PyErr_CheckSignals() != 0) {
      py::error_already_set raised;  // what the handler raised, taken while the work stops
      cancellation.request(SIGINT);
      const auto asked = std::chrono::steady_clock::now();
      joined();
      const std::chrono::duration<double, std::milli> took =
          std::chrono::steady_clock::now() - asked;
      try {
        if (done.get().stoppedBy != 0) {
          std::array<char, 96> text{};
          std::snprintf(text.data(), text.size(),
                        "zelquin: the engine's work stopped %.3g ms after the interrupt.",
                        took.count());
          addNote(raised, text.data());
        }
      } catch (const std::exception&) {
        // The work failed as it stopped: the interrupt is all there is to tell.
      }
      throw raised;
    }
  }
  joined();
  return done.get();
}

}  // namespace zelquin
