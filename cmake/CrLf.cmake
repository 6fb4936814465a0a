# cmake -DIN=FILE -DOUT=FILE -P CrLf.cmake: a copy of a text file with its
# lines ended by CR LF, as Windows editors and cmd.exe's type expect. Lines
# that end with CR LF already keep one CR.
file(READ "${IN}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUT}" "${text}")
