# The commit that "--version" names: the source tree's own, and "unknown" for a tree without
# git, also one unpacked inside some other repository.
#   cmake -DSOURCE_DIR=<sources> -DWORK_DIR=<scratch inside a repository> -P git_commit_test.cmake
include(${SOURCE_DIR}/cmake/GitCommit.cmake)

set(PROJECT_SOURCE_DIR ${SOURCE_DIR})
zelquin_git_commit(commit)
find_package(Git REQUIRED)
execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --short=12 HEAD WORKING_DIRECTORY ${SOURCE_DIR}
                OUTPUT_VARIABLE head OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT commit MATCHES "^${head}(-dirty)?$")
  message(FATAL_ERROR "the source tree's commit is ${head}, zelquin_git_commit says ${commit}")
endif()

string(RANDOM LENGTH 8 tag)
foreach(dir ${WORK_DIR}/tarball-${tag} /tmp/zelquin-tarball-${tag})
  file(REMOVE_RECURSE ${dir})
  file(MAKE_DIRECTORY ${dir})
  set(PROJECT_SOURCE_DIR ${dir})
  zelquin_git_commit(commit)
  file(REMOVE_RECURSE ${dir})
  if(NOT commit STREQUAL "unknown")
    message(FATAL_ERROR "a tree without git in ${dir} gets the commit ${commit}")
  endif()
endforeach()
message(STATUS "commit ${head}; a tree without git: unknown")
