@echo off
rem Hand-over after an update. The updater starts this file without parameters, in the working
rem folder, once it has checked the downloads in temp\ against the signed release, and ends. The
rem new updater that it checked, temp\aktualizator.exe, then puts both programs in place of the
rem ones beside this file, all or nothing; it waits for the old updater to end first.
set step=temp\aktualizator.exe
if not exist "%step%" goto none
for %%F in ("%step%") do if %%~zF EQU 0 goto none
rem "%~dp0." names this file's folder without the final backslash, which would escape the quote.
"%step%" --hand-over "%~dp0." %*
exit /b %ERRORLEVEL%
:none
echo No usable download of aktualizator.exe; the programs are left as they were.
exit /b 1
