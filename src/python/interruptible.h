// Work of the engine that a KeyboardInterrupt can stop: it runs on a thread of its own while
// the caller's thread, without the GIL, waits for it, taking the GIL between waits to let
// the interpreter run its signal handlers (PyErr_CheckSignals). When one raises (Ctrl-C's
// KeyboardInterrupt), the work's cancellation is asked to stop it, the thread is joined and
// the exception raised. Nothing here installs a handler: the interpreter's own are run, in
// its main thread only, so a call from another thread waits for its work as it would.
#pragma once

#include <pybind11/pybind11.h>

#include <chrono>
#include <csignal>
#include <future>
#include <thread>
#include <type_traits>
#include <utility>

#include "platform/cancellation.h"

namespace zelquin {

// How often the waiting thread looks at the signals: a stop asked then reaches the work
// within a step or a Newton iteration, well inside half a second.
inline constexpr std::chrono::milliseconds kSignalPoll{20};

// Calls work(cancellation) on a thread of its own and returns what it returns; must be
// called with the GIL held, and `work` must not touch Python objects.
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
      cancellation.request(SIGINT);
      joined();
      throw py::error_already_set();
    }
  }
  joined();
  return done.get();
}

}  // namespace zelquin
