# The Windows zip: both programs side by side (quorbisk finds qcmd.exe in its
# own directory), the README and the manual pages as text, and an example of
# a call from a batch file.
set(QUORBISK_PACKAGE_VERSION "1.01a")
install(TARGETS quorbisk qcmd RUNTIME DESTINATION . COMPONENT quorbisk)
