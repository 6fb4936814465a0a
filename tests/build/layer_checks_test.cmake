# The build's checks of the layers on a scratch copy of the tree: clean, it
# builds; with an operating-system header or a higher layer's header planted
# in support/, app/ or a floor of qcmd/, or a header of either program in
# platform/, building the library fails and names the file; a source file in
# no list stops the configuration.
#
#   cmake -DSOURCE_DIR=... -DWORK_DIR=... [-DCMAKE_GENERATOR=...] -P layer_checks_test.cmake

cmake_minimum_required(VERSION 3.20)

set(copy ${WORK_DIR}/src)
set(build ${WORK_DIR}/build)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${copy})
foreach(part CMakeLists.txt LICENSE cmake packaging docs app support host qcmd platform)
  file(COPY ${SOURCE_DIR}/${part} DESTINATION ${copy})
endforeach()

set(generator "")
if(CMAKE_GENERATOR)
  set(generator -G ${CMAKE_GENERATOR})
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${copy} -B ${build} ${generator}
                        -DQUORBISK_TESTS=OFF -DQUORBISK_BENCH=OFF
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "configuring the copy failed:\n${out}")
endif()

function(build_library target result output)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${build} --target ${target}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(${result} ${status} PARENT_SCOPE)
  set(${output} "${out}" PARENT_SCOPE)
endfunction()

build_library(include_check status out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the include check fails on the tree as it is:\n${out}")
endif()

# Each case: the file, the line planted at its top, the library built, and
# what the failure must say.
set(cases
  "support/text.h|#include <unistd.h>|qsupport|support/text.h: <unistd.h> is not a C or C++ standard header"
  "support/console.cpp|#  include <sys/ioctl.h>|qsupport|support/console.cpp: <sys/ioctl.h> is not"
  "support/unlisted.inc|#include <termios.h>|qsupport|support/unlisted.inc: <termios.h> is not"
  "support/textfile.cpp|#include \"app/main_routine.h\"|qsupport|support/textfile.cpp: \"app/main_routine.h\" is outside"
  "support/runtime.cpp|#include \"../host/posix/files.h\"|qsupport|support/runtime.cpp: \"../host/posix/files.h\" is outside"
  "app/main_routine.cpp|#include \"host/posix/files.h\"|qapp|app/main_routine.cpp: \"host/posix/files.h\" is outside"
  "app/main_routine.h|#include \"host/posix/host.h\"|qapp|app/main_routine.h: \"host/posix/host.h\" is outside"
  "app/main_routine.cpp|#include <fcntl.h>|qapp|app/main_routine.cpp: <fcntl.h> is not"
  "platform/posix/sticky_directory.cpp|#include \"host/posix/files.h\"|qplatform|platform/posix/sticky_directory.cpp: \"host/posix/files.h\" is outside"
  "platform/posix/sticky_directory.h|#include \"qcmd/fs.h\"|qplatform|platform/posix/sticky_directory.h: \"qcmd/fs.h\" is outside"
  # qcmd: a floor that reaches one above it, an operating-system header
  # outside os/posix and os/win32, a host header, a folder that is no floor.
  "qcmd/names/wildcard.cpp|#include \"qcmd/commands/builtin.h\"|qcmd_core|qcmd/names/wildcard.cpp: \"qcmd/commands/builtin.h\" is outside"
  "qcmd/os/fs.h|#include \"qcmd/io/output.h\"|qcmd_core|qcmd/os/fs.h: \"qcmd/io/output.h\" is outside"
  "qcmd/os/posix/fs.cpp|#include \"qcmd/shell/interpreter.h\"|qcmd_core|qcmd/os/posix/fs.cpp: \"qcmd/shell/interpreter.h\" is outside"
  "qcmd/commands/find.cpp|#include <unistd.h>|qcmd_core|qcmd/commands/find.cpp: <unistd.h> is not"
  "qcmd/os/fs.h|#include <sys/stat.h>|qcmd_core|qcmd/os/fs.h: <sys/stat.h> is not"
  "qcmd/os/posix/process.cpp|#include \"host/posix/process.h\"|qcmd_core|qcmd/os/posix/process.cpp: \"host/posix/process.h\" is outside"
  "qcmd/misc/extra.inc|#include <string>|qcmd_core|qcmd/misc/extra.inc: qcmd/misc/ is none of qcmd's floors")
set(failed "")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 file)
  list(GET fields 1 line)
  list(GET fields 2 target)
  list(GET fields 3 expected)
  set(original "")
  if(EXISTS ${copy}/${file})
    file(READ ${copy}/${file} original)
  endif()
  file(WRITE ${copy}/${file} "${line}\n${original}")
  build_library(${target} status out)
  if(original STREQUAL "")
    file(REMOVE ${copy}/${file})
  else()
    file(WRITE ${copy}/${file} "${original}")
  endif()
  string(FIND "${out}" "${expected}" at)
  if(status EQUAL 0)
    list(APPEND failed "${file} with '${line}': ${target} built")
  elseif(at EQUAL -1)
    list(APPEND failed "${file} with '${line}': the failure does not say '${expected}':\n${out}")
  endif()
endforeach()

# A source file that no list names.
file(WRITE ${copy}/qcmd/unlisted.cpp "// nothing\n")
execute_process(COMMAND ${CMAKE_COMMAND} -S ${copy} -B ${build}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
file(REMOVE ${copy}/qcmd/unlisted.cpp)
string(FIND "${out}" "qcmd/unlisted.cpp" at)
if(status EQUAL 0 OR at EQUAL -1)
  list(APPEND failed "qcmd/unlisted.cpp in no list: the configuration does not stop on it:\n${out}")
endif()

if(failed)
  string(REPLACE ";" "\n" report "${failed}")
  message(FATAL_ERROR "${report}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
