# The folder every test program gets as its TMPDIR (ctest runs this script before and after the
# tests, see add_marrowin_test in CMakeLists.txt):
#   cmake -DDIR=<folder> -DSTEP=prepare -P test_temporaries.cmake   makes it anew, empty
#   cmake -DDIR=<folder> -DSTEP=check -P test_temporaries.cmake     fails, naming each entry, when
#                                                                   a test left something in it;
#                                                                   removes it when it is clean
# Qt's own runtime folder (runtime-<user>, made in the temporary folder when XDG_RUNTIME_DIR is
# not set, and meant to be reused) is not a test's leftover.
if(NOT DIR OR NOT STEP)
  message(FATAL_ERROR "usage: cmake -DDIR=<folder> -DSTEP=prepare|check -P ${CMAKE_CURRENT_LIST_FILE}")
endif()

if(STEP STREQUAL "prepare")
  file(REMOVE_RECURSE "${DIR}")
  if(EXISTS "${DIR}")
    message(FATAL_ERROR "cannot empty the tests' temporary folder ${DIR}")
  endif()
  file(MAKE_DIRECTORY "${DIR}")
elseif(STEP STREQUAL "check")
  file(GLOB entries LIST_DIRECTORIES true RELATIVE "${DIR}" "${DIR}/*" "${DIR}/.*")
  list(FILTER entries EXCLUDE REGEX "^runtime-[^/]*$")
  if(entries)
    list(JOIN entries "\n  " named)
    message(FATAL_ERROR "the tests left behind in their temporary folder ${DIR}:\n  ${named}\n"
                        "(each test program removes what testsupport::tempDir() made; a file made "
                        "elsewhere must be made there, or removed by the test)")
  endif()
  file(REMOVE_RECURSE "${DIR}")
else()
  message(FATAL_ERROR "unknown step ${STEP}")
endif()
