# Checks that support/, app/ and qcmd/ keep their floors: each file includes
# only C and C++ standard library headers and the project headers of its own
# layer and the layers below it. The POSIX host is reached through
# host/dos.h alone, so that the core builds on any host. qcmd's floors, from
# the ground up, are os/, io/, names/, search/, commands/ and shell/, with
# its main on top; only its os/posix/ and os/win32/ include headers of the
# operating system.
# And that platform/, below both programs, includes nothing of them: any
# system header, but of the project only platform/.
#
#   cmake -DSOURCE_DIR=<top of the tree> -P cmake/CheckIncludes.cmake
#
# Fails with one line per offending include.

cmake_minimum_required(VERSION 3.20)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "CheckIncludes.cmake: SOURCE_DIR is not set")
endif()

set(standard_headers
  # C++ library
  algorithm any array atomic barrier bit bitset charconv chrono codecvt compare
  complex concepts condition_variable coroutine deque exception execution
  expected filesystem format forward_list fstream functional future generator
  initializer_list iomanip ios iosfwd iostream istream iterator latch limits
  list locale map mdspan memory memory_resource mutex new numbers numeric
  optional ostream print queue random ranges ratio regex scoped_allocator
  semaphore set shared_mutex source_location span spanstream sstream stack
  stacktrace stdexcept stdfloat stop_token streambuf string string_view
  syncstream system_error thread tuple type_traits typeindex typeinfo
  unordered_map unordered_set utility valarray variant vector version
  # the C library in its C++ form
  cassert cctype cerrno cfenv cfloat cinttypes climits clocale cmath csetjmp
  csignal cstdarg cstddef cstdint cstdio cstdlib cstring ctime cuchar cwchar
  cwctype
  # the C library under its C names
  assert.h complex.h ctype.h errno.h fenv.h float.h inttypes.h iso646.h
  limits.h locale.h math.h setjmp.h signal.h stdalign.h stdarg.h stdatomic.h
  stdbool.h stddef.h stdint.h stdio.h stdlib.h stdnoreturn.h string.h tgmath.h
  threads.h time.h uchar.h wchar.h wctype.h
  # the compiler's vector intrinsics and its processor query, which no
  # system provides
  immintrin.h arm_neon.h cpuid.h)

# The project headers each folder may include, as path prefixes from the top
# of the tree.
set(allowed_support "host/dos.h" "support/")
set(allowed_app "host/dos.h" "support/" "app/")
# The program's mains are where the core meets the POSIX and the Windows host.
set(allowed_app/main.cpp ${allowed_app} "host/posix/host.h")
set(allowed_app/win32/main.cpp ${allowed_app} "host/win32/host.h")

# qcmd's floors, the ground first; each may include itself and those below.
set(qcmd_floors os io names search commands shell)
set(below "")
foreach(floor ${qcmd_floors})
  list(APPEND below "qcmd/${floor}/")
  set(allowed_qcmd/${floor} ${below})
endforeach()
# The files at qcmd's top (its main) stand on every floor.
set(allowed_qcmd ${below})
# Its platform parts stand on platform/, what both programs share of the
# system; nothing of host/.
set(allowed_qcmd/os/posix ${allowed_qcmd/os} "platform/")
set(allowed_qcmd/os/win32 ${allowed_qcmd/os} "platform/")

set(failures "")
foreach(layer support app qcmd)
  file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR}
    ${SOURCE_DIR}/${layer}/*.h ${SOURCE_DIR}/${layer}/*.hpp ${SOURCE_DIR}/${layer}/*.inc
    ${SOURCE_DIR}/${layer}/*.cpp ${SOURCE_DIR}/${layer}/*.cc ${SOURCE_DIR}/${layer}/*.cxx)
  list(SORT files)
  foreach(file ${files})
    # The folder whose rule holds: a layer, or one of qcmd's floors.
    set(folder ${layer})
    set(system_headers FALSE)
    if(layer STREQUAL "qcmd" AND file MATCHES "^qcmd/([^/]+)/")
      set(folder qcmd/${CMAKE_MATCH_1})
      if(NOT CMAKE_MATCH_1 IN_LIST qcmd_floors)
        list(APPEND failures "${file}: ${folder}/ is none of qcmd's floors (${qcmd_floors})")
        continue()
      endif()
      if(file MATCHES "^qcmd/os/(posix|win32)/")
        set(folder qcmd/os/${CMAKE_MATCH_1})
        set(system_headers TRUE)
      endif()
    endif()
    if(DEFINED allowed_${file})
      set(allowed ${allowed_${file}})
    elseif(DEFINED allowed_${folder})
      set(allowed ${allowed_${folder}})
    else()
      set(allowed ${allowed_${layer}})
    endif()
    file(STRINGS ${SOURCE_DIR}/${file} lines REGEX "^[ \t]*#[ \t]*(include|include_next|import)")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*[a-z_]+[ \t]*" "" target "${line}")
      if(target MATCHES "^<([^>]+)>")
        set(name ${CMAKE_MATCH_1})
        if(NOT system_headers AND NOT name IN_LIST standard_headers)
          list(APPEND failures "${file}: <${name}> is not a C or C++ standard header")
        endif()
      elseif(target MATCHES "^\"([^\"]+)\"")
        set(name ${CMAKE_MATCH_1})
        set(ok FALSE)
        if(NOT name MATCHES "(^|/)\\.\\.?(/|$)")
          foreach(prefix ${allowed})
            string(FIND "${name}" "${prefix}" at)
            if(at EQUAL 0)
              set(ok TRUE)
            endif()
          endforeach()
        endif()
        if(NOT ok)
          string(REPLACE ";" ", " may "${allowed}")
          list(APPEND failures "${file}: \"${name}\" is outside what ${folder}/ may include (${may})")
        endif()
      else()
        list(APPEND failures "${file}: an include that names no header: ${line}")
      endif()
    endforeach()
  endforeach()
endforeach()

file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/platform/*.h ${SOURCE_DIR}/platform/*.cpp)
list(SORT files)
foreach(file ${files})
  file(STRINGS ${SOURCE_DIR}/${file} lines REGEX "^[ \t]*#[ \t]*(include|include_next|import)[ \t]*\"")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "\"platform/" OR line MATCHES "(\"|/)\\.\\.?/")
      string(REGEX REPLACE "^[ \t]*#[ \t]*[a-z_]+[ \t]*" "" target "${line}")
      list(APPEND failures "${file}: ${target} is outside what platform/ may include (platform/)")
    endif()
  endforeach()
endforeach()

if(failures)
  string(REPLACE ";" "\n  " report "${failures}")
  message(FATAL_ERROR "support/, app/ and qcmd/ include only standard headers and the layers below them, platform/ only itself and the system:\n  ${report}")
endif()
