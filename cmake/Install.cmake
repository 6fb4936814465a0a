# Installing both programs with their manual pages, and the Debian package.
#
# quorbisk finds its command interpreter as the qcmd in its own directory, so
# the two always go into the same bin directory.

# A Windows build makes a zip of its own.
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/WindowsPackage.cmake)
  return()
endif()

include(GNUInstallDirs)

install(TARGETS quorbisk qcmd
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  COMPONENT quorbisk)

install(FILES
    ${CMAKE_CURRENT_SOURCE_DIR}/docs/man/quorbisk.1
    ${CMAKE_CURRENT_SOURCE_DIR}/docs/man/qcmd.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
  COMPONENT quorbisk)

set(CPACK_PACKAGE_NAME "quorbisk")
# The package carries the version that the program itself shows.
set(CPACK_PACKAGE_VERSION "${QUORBISK_VERSION_TEXT}")
set(CPACK_PACKAGE_VENDOR "QUORBISK developers")
set(CPACK_PACKAGE_CONTACT "QUORBISK developers <quorbisk@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "prepares a search for a text in many files, with its command interpreter")
set(CPACK_PACKAGE_DESCRIPTION
  "quorbisk lists the files that match a pattern in the current directory and\n\
all directories below it, and writes a search batch with one find command per\n\
file. qcmd, the small command interpreter that comes with it, makes the\n\
listing and runs the batch, which collects the matching lines in quorbisk.out.")
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/;/build[^/]*/;/sample-run/")

set(CPACK_DEBIAN_PACKAGE_NAME "quorbisk")
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "QUORBISK developers <quorbisk@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# The C++ run time the programs link against; found by dpkg-shlibdeps where
# the machine has it, else the two libraries a g++ build always needs.
find_program(QUORBISK_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(QUORBISK_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6")
endif()

include(CPack)
