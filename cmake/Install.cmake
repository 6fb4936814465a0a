# Installing both programs with their manual pages, the licence and the
# Debian package.
#
# quorbisk finds its command interpreter as the qcmd in its own directory, so
# the two always go into the same bin directory.

# A Windows build makes packages of its own.
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/WindowsPackage.cmake)
  return()
endif()

include(GNUInstallDirs)

set(QUORBISK_CONTACT "QUORBISK developers <developers@quorbisk.org>")
set(QUORBISK_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/quorbisk)
set(package_files ${CMAKE_BINARY_DIR}/package-files)

install(TARGETS quorbisk qcmd
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  COMPONENT quorbisk)

# Debian wants the manual pages and the changelog compressed, without a name
# or time stamp in the gzip header, so that a rebuild gives the same bytes.
find_program(QUORBISK_GZIP gzip)
set(compressed)
if(QUORBISK_GZIP)
  foreach(source docs/man/quorbisk.1 docs/man/qcmd.1 packaging/debian/changelog)
    get_filename_component(name ${source} NAME)
    set(out ${package_files}/${name}.gz)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${package_files}
      COMMAND ${QUORBISK_GZIP} -9n -c ${CMAKE_SOURCE_DIR}/${source} > ${out}
      DEPENDS ${CMAKE_SOURCE_DIR}/${source}
      VERBATIM)
    list(APPEND compressed ${out})
  endforeach()
  add_custom_target(package_files ALL DEPENDS ${compressed})
  install(FILES ${package_files}/quorbisk.1.gz ${package_files}/qcmd.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT quorbisk)
  # A package whose version has no Debian revision is a native one: its
  # changelog is changelog.gz.
  install(FILES ${package_files}/changelog.gz
    DESTINATION ${QUORBISK_DOC_DIR} COMPONENT quorbisk)
else()
  message(STATUS "no gzip: manual pages installed uncompressed, no changelog")
  install(FILES docs/man/quorbisk.1 docs/man/qcmd.1
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT quorbisk)
endif()

# The changelog names the version it describes; a release that forgot its
# entry would ship a changelog of another version.
file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/debian/changelog changelog_top LIMIT_COUNT 1)
if(NOT changelog_top MATCHES "^quorbisk \\(${QUORBISK_VERSION_TEXT}\\) ")
  message(FATAL_ERROR "packaging/debian/changelog does not begin with an entry for ${QUORBISK_VERSION_TEXT}: ${changelog_top}")
endif()

# The copyright file in Debian's machine-readable form, its licence text
# taken from LICENSE: continuation lines begin with a blank, an empty line is
# written " .".
file(READ ${CMAKE_SOURCE_DIR}/LICENSE licence)
string(FIND "${licence}" "Permission is hereby granted" body_start)
if(body_start LESS 0)
  message(FATAL_ERROR "LICENSE holds no MIT permission notice")
endif()
string(SUBSTRING "${licence}" ${body_start} -1 body)
string(REGEX REPLACE "\n+$" "" body "${body}")
string(REPLACE "\n\n" "\n.\n" body "${body}")
string(REPLACE "\n" "\n " body "${body}")
set(QUORBISK_LICENCE_BODY " ${body}")
configure_file(${CMAKE_SOURCE_DIR}/packaging/debian/copyright.in ${package_files}/copyright @ONLY)
install(FILES ${package_files}/copyright DESTINATION ${QUORBISK_DOC_DIR} COMPONENT quorbisk)

set(CPACK_PACKAGE_NAME "quorbisk")
# The package carries the version that the program itself shows.
set(CPACK_PACKAGE_VERSION "${QUORBISK_VERSION_TEXT}")
set(CPACK_PACKAGE_VENDOR "QUORBISK developers")
set(CPACK_PACKAGE_CONTACT "${QUORBISK_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "prepares a search for a text in many files, with its command interpreter")
set(CPACK_PACKAGE_DESCRIPTION
  "quorbisk lists the files that match a pattern in the current directory and\n\
all directories below it, and writes a search batch with one find command per\n\
file. qcmd, the small command interpreter that comes with it, makes the\n\
listing and runs the batch, which collects the matching lines in quorbisk.out.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
# Directories as Debian has them whatever the builder's umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/;/build[^/]*/;/sample-run/")

set(CPACK_DEBIAN_PACKAGE_NAME "quorbisk")
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUORBISK_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# The C++ run time the programs link against; found by dpkg-shlibdeps (from
# dpkg-dev) where the machine has it, else the libraries a g++ build needs:
# the C library, and the C++ one unless it is linked in.
find_program(QUORBISK_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(QUORBISK_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  if(QUORBISK_STATIC_RUNTIME)
    message(STATUS "no dpkg-shlibdeps (dpkg-dev): the package depends on libc6 as it is")
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6")
  else()
    message(STATUS "no dpkg-shlibdeps (dpkg-dev): the package depends on libc6 and libstdc++6 as they are")
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6")
  endif()
endif()

include(CPack)
