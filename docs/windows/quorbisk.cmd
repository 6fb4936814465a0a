@echo off
rem Searches the files below the current directory for a text, with the
rem dir and find of cmd.exe:  quorbisk.cmd *.htm zilk
rem The lines found are in quorbisk.out afterwards.
setlocal
if "%~2"=="" (
    echo usage: %~n0 PATTERN TEXT
    exit /b 1
)
"%~dp0quorbisk.exe" file="%~1" search="%~2"
if not exist quorbsk.bat exit /b 1
call quorbsk.bat >nul 2>&1
type quorbisk.out
