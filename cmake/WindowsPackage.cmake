# The Windows packages: a zip and an installer (NSIS, where makensis is
# found), both with the two programs side by side (quorbisk finds qcmd.exe in
# its own directory when no COMSPEC is set), the licence, a README for
# Windows, the manual pages as text and an example of the whole job as a
# cmd.exe batch file. Their text files end lines with CR LF.
#   cpack --config build-win32/CPackConfig.cmake -B build-win32/packages
set(windows_texts ${CMAKE_BINARY_DIR}/windows-texts)

install(TARGETS quorbisk qcmd RUNTIME DESTINATION . COMPONENT quorbisk)

configure_file(${CMAKE_SOURCE_DIR}/LICENSE ${windows_texts}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
configure_file(${CMAKE_SOURCE_DIR}/docs/windows/README.txt ${windows_texts}/README.txt @ONLY NEWLINE_STYLE CRLF)
install(FILES ${windows_texts}/LICENSE.txt ${windows_texts}/README.txt
  ${CMAKE_SOURCE_DIR}/docs/windows/quorbisk.cmd
  DESTINATION . COMPONENT quorbisk)

# The manual pages as plain text, for a machine without man.
find_program(QUORBISK_GROFF groff)
if(QUORBISK_GROFF)
  set(manual_texts)
  foreach(page quorbisk qcmd)
    set(plain ${CMAKE_BINARY_DIR}/${page}.lf.txt)
    set(text ${windows_texts}/${page}.txt)
    add_custom_command(OUTPUT ${text}
      COMMAND ${QUORBISK_GROFF} -man -Tutf8 -P-c -P-b -P-u ${CMAKE_SOURCE_DIR}/docs/man/${page}.1 > ${plain}
      COMMAND ${CMAKE_COMMAND} -DIN=${plain} -DOUT=${text} -P ${CMAKE_SOURCE_DIR}/cmake/CrLf.cmake
      DEPENDS ${CMAKE_SOURCE_DIR}/docs/man/${page}.1 ${CMAKE_SOURCE_DIR}/cmake/CrLf.cmake
      VERBATIM)
    list(APPEND manual_texts ${text})
  endforeach()
  add_custom_target(manual_texts ALL DEPENDS ${manual_texts})
  install(FILES ${manual_texts} DESTINATION . COMPONENT quorbisk)
else()
  message(STATUS "no groff: the Windows packages have no manual pages")
endif()

set(CPACK_PACKAGE_NAME "quorbisk")
set(CPACK_PACKAGE_VERSION "${QUORBISK_VERSION_TEXT}")
set(CPACK_PACKAGE_VENDOR "QUORBISK developers")
set(CPACK_PACKAGE_FILE_NAME "quorbisk-${QUORBISK_VERSION_TEXT}-win64")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "QUORBISK")
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "QUORBISK")
set(CPACK_RESOURCE_FILE_LICENSE ${windows_texts}/LICENSE.txt)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR "ZIP")

# The installer comes from packaging/windows/NSIS.template.in, found before
# CPack's own: the stock one makes a 32-bit installer and its PATH option
# writes back a PATH that NSIS read only in part.
find_program(QUORBISK_MAKENSIS makensis)
if(QUORBISK_MAKENSIS)
  list(APPEND CPACK_GENERATOR "NSIS")
else()
  message(STATUS "no makensis (nsis): the Windows build makes the zip alone")
endif()
set(CPACK_MODULE_PATH ${CMAKE_SOURCE_DIR}/packaging/windows)
set(CPACK_NSIS_PACKAGE_NAME "QUORBISK")
set(CPACK_NSIS_DISPLAY_NAME "QUORBISK ${QUORBISK_VERSION_TEXT}")
set(CPACK_NSIS_COMPRESSOR "/SOLID lzma")
include(CPack)
