# Warning flags for our own targets, one reason per flag. The sanitizer presets add
# -Wno-maybe-uninitialized: GCC's flow analysis under ASan instrumentation reports
# uninitialised reads inside the standard library that are not there.
function(zelquin_set_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall                 # the common set
    -Wextra               # and the less common one
    -Wshadow              # a local that hides another is a bug waiting to happen
    -Wnon-virtual-dtor    # a class with virtual functions needs a virtual destructor
    -Wold-style-cast      # casts say what they do
    -Wcast-align          # misaligned access through casts
    -Wunused              # dead code
    -Woverloaded-virtual  # an overload that hides a virtual
    -Wpedantic            # standard C++ only
    -Wconversion          # implicit narrowing of numbers
    -Wsign-conversion     # implicit sign changes
    -Wdouble-promotion    # float silently widened to double
    -Wformat=2            # printf-style format checks
    -Wimplicit-fallthrough  # a switch case that falls through unmarked
  )
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    # GCC 12 reports impossible overlaps inside std::string concatenation when optimising
    # (GCC bug 105651); the warning says nothing about our code there.
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
endfunction()
