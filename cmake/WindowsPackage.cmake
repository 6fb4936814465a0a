# The Windows zip: both programs side by side (quorbisk finds qcmd.exe in its
# own directory when no COMSPEC is set), the README and the manual pages as
# text, and an example of the whole job from a cmd.exe batch file.
#   cpack --config build-win32/CPackConfig.cmake
set(QUORBISK_PACKAGE_VERSION "1.01a")

install(TARGETS quorbisk qcmd RUNTIME DESTINATION . COMPONENT quorbisk)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/docs/windows.md
  ${CMAKE_SOURCE_DIR}/docs/windows/quorbisk.cmd
  DESTINATION . COMPONENT quorbisk)

# The manual pages as plain text, for a machine without man.
find_program(QUORBISK_GROFF groff)
if(QUORBISK_GROFF)
  set(manual_texts)
  foreach(page quorbisk qcmd)
    set(text ${CMAKE_BINARY_DIR}/${page}.txt)
    add_custom_command(OUTPUT ${text}
      COMMAND ${QUORBISK_GROFF} -man -Tutf8 -P-c -P-b -P-u ${CMAKE_SOURCE_DIR}/docs/man/${page}.1 > ${text}
      DEPENDS ${CMAKE_SOURCE_DIR}/docs/man/${page}.1
      VERBATIM)
    list(APPEND manual_texts ${text})
  endforeach()
  add_custom_target(manual_texts ALL DEPENDS ${manual_texts})
  install(FILES ${manual_texts} DESTINATION . COMPONENT quorbisk)
else()
  message(STATUS "no groff: the Windows package has no manual pages")
endif()

set(CPACK_PACKAGE_NAME "quorbisk")
set(CPACK_PACKAGE_VERSION "${QUORBISK_PACKAGE_VERSION}")
set(CPACK_PACKAGE_VENDOR "QUORBISK developers")
set(CPACK_PACKAGE_FILE_NAME "quorbisk-${QUORBISK_PACKAGE_VERSION}-win64")
set(CPACK_GENERATOR "ZIP")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
