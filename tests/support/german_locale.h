// A German locale (de_DE: a decimal comma, the C library's messages in German) in force on
// the calling thread for as long as it lives, as a host process that has set its locale
// (a Python script's locale.setlocale(locale.LC_ALL, "")) has it on every thread. It is made
// for the test with localedef (Debian's "locales" package) in a temporary directory, so the
// machine needs no locale of its own; without localedef, ok() is false and the test skips.
#pragma once

#include <locale.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

// Under LeakSanitizer: the C library keeps what it loads of a locale for the rest of the
// process, which the sanitizer would take for a leak of the test.
#if defined(__SANITIZE_ADDRESS__)
#define ZELQUIN_LEAK_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZELQUIN_LEAK_SANITIZER 1
#endif
#endif
#ifdef ZELQUIN_LEAK_SANITIZER
#include <sanitizer/lsan_interface.h>
#endif

namespace zelquin::testing {

class GermanLocaleOnThisThread {
 public:
  GermanLocaleOnThisThread() {
    char pattern[] = "/tmp/zelquin-locale-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return;
    dir_ = pattern;
    // Its exit status says whether localedef warned; whether the locale loads is what counts.
    const std::string command =
        "localedef -i de_DE -f UTF-8 " + dir_ + "/de_DE.UTF-8 >/dev/null 2>&1";
    static_cast<void>(std::system(command.c_str()));
    {
#ifdef ZELQUIN_LEAK_SANITIZER
      const __lsan::ScopedDisabler keptForTheProcess;
#endif
      ::setenv("LOCPATH", dir_.c_str(), 1);
      locale_ = ::newlocale(LC_ALL_MASK, "de_DE.UTF-8", locale_t{});
      ::unsetenv("LOCPATH");
    }
    if (locale_ != locale_t{}) previous_ = ::uselocale(locale_);
  }
  ~GermanLocaleOnThisThread() {
    if (locale_ != locale_t{}) {
      ::uselocale(previous_);
      ::freelocale(locale_);
    }
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  GermanLocaleOnThisThread(const GermanLocaleOnThisThread&) = delete;
  GermanLocaleOnThisThread& operator=(const GermanLocaleOnThisThread&) = delete;

  bool ok() const { return locale_ != locale_t{}; }

  // What printf writes for 2.5 with "%.1f" on this thread: "2,5" while the locale is in force.
  static std::string printfOfTwoAndAHalf() {
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", 2.5);
    return text;
  }

 private:
  std::string dir_;
  locale_t locale_{};
  locale_t previous_{};
};

}  // namespace zelquin::testing
