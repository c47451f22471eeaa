# zelquin_git_commit(<var>): the source tree's short commit, with "-dirty" when tracked files
# had changes, or "unknown" when there is no git or no repository (a source tarball). Taken
# at configure time; the configuration is redone when HEAD or its branch moves, so a build
# after a commit names the new one.
function(zelquin_git_command out)
  execute_process(COMMAND ${GIT_EXECUTABLE} ${ARGN} WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                  RESULT_VARIABLE status OUTPUT_VARIABLE text ERROR_QUIET
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0)
    set(text "")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Reconfigures when the git file `name` (HEAD, refs/heads/<branch>) changes.
function(zelquin_watch_git_file name)
  zelquin_git_command(path rev-parse --path-format=absolute --git-path ${name})
  if(path AND EXISTS "${path}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${path}")
  endif()
endfunction()

function(zelquin_git_commit out)
  set(commit "unknown")
  find_package(Git QUIET)
  if(GIT_FOUND)
    # A tarball unpacked inside some other repository must not take that one's commit.
    zelquin_git_command(top rev-parse --show-toplevel)
    zelquin_git_command(head rev-parse --short=12 HEAD)
    if(head AND top)
      file(REAL_PATH "${top}" top)
      file(REAL_PATH "${PROJECT_SOURCE_DIR}" source)
      if(NOT top STREQUAL source)
        set(head "")
      endif()
    endif()
    if(head)
      set(commit ${head})
      zelquin_git_command(changes status --porcelain --untracked-files=no)
      if(NOT changes STREQUAL "")
        string(APPEND commit "-dirty")
      endif()
      zelquin_watch_git_file(HEAD)
      zelquin_git_command(branch symbolic-ref -q HEAD)
      if(branch)
        zelquin_watch_git_file(${branch})
      endif()
    endif()
  endif()
  set(${out} ${commit} PARENT_SCOPE)
endfunction()
