# Start files for the static program that leave the unwind table unregistered.
#
# A static link takes the compiler's crtbeginT.o, which registers the program's .eh_frame
# with the unwinder at start-up; the first exception thrown then makes the unwinder count and
# sort every frame description of the program (about a millisecond here), so a failing run,
# or one without arguments, costs that much more than a successful one. Linked with the
# ordinary crtbegin.o and an .eh_frame_hdr, nothing is registered and the unwinder finds a
# frame by a binary search in the sorted table the linker wrote. The same start files a
# static link names otherwise, in the same order.
#
# zelquin_static_start_files(TARGET): links TARGET statically so, once a small program linked
# that way has thrown and caught an exception; otherwise plain -static.
function(zelquin_static_start_files target)
  set(files crt1.o crti.o crtbegin.o crtend.o crtn.o)
  set(paths)
  foreach(file ${files})
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${file}
                    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
    if(NOT status EQUAL 0 OR NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
      message(STATUS "No ${file} beside the compiler: ${target} links with -static alone")
      target_link_options(${target} PRIVATE -static)
      return()
    endif()
    list(APPEND paths ${path})
  endforeach()
  list(GET paths 0 crt1)
  list(GET paths 1 crti)
  list(GET paths 2 crtbegin)
  list(GET paths 3 crtend)
  list(GET paths 4 crtn)
  set(options -static -nostartfiles -Wl,--eh-frame-hdr ${crt1} ${crti} ${crtbegin})

  if(NOT DEFINED CACHE{ZELQUIN_STATIC_START_FILES_WORK})
    set(probe ${CMAKE_BINARY_DIR}/static_start_files_probe)
    file(WRITE ${probe}/probe.cc [=[
#include <stdexcept>
#include <string>
int main(int argc, char**) {
  try {
    if (argc > 0) throw std::runtime_error(std::string("thrown"));
  } catch (const std::exception& e) {
    return std::string(e.what()) == "thrown" ? 0 : 2;
  }
  return 3;
}
]=])
    try_run(run_status compile_ok ${probe}/build ${probe}/probe.cc
            LINK_OPTIONS ${options}
            LINK_LIBRARIES ${crtend} ${crtn}
            COMPILE_OUTPUT_VARIABLE compile_output)
    if(compile_ok AND "${run_status}" STREQUAL "0")
      set(works ON)
    else()
      set(works OFF)
    endif()
    set(ZELQUIN_STATIC_START_FILES_WORK ${works} CACHE INTERNAL
        "A static program linked with crtbegin.o and .eh_frame_hdr throws and catches")
  endif()
  if(ZELQUIN_STATIC_START_FILES_WORK)
    target_link_options(${target} PRIVATE ${options})
    # After every library of the target, as a static link places them: the platform's
    # library comes last among ours, so the end files follow it for this target alone.
    target_link_libraries(zelquin_platform INTERFACE
                          "$<$<STREQUAL:$<TARGET_PROPERTY:NAME>,${target}>:${crtend};${crtn}>")
  else()
    message(STATUS "A program linked with crtbegin.o did not throw and catch: ${target} links with -static alone")
    target_link_options(${target} PRIVATE -static)
  endif()
endfunction()
