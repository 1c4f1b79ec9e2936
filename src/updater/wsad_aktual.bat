@echo off
rem Hand-over after an update. The updater starts this file without parameters, in the working
rem folder, once it has checked the downloads in temp\ against the signed release, and ends. The
rem new updater that it checked, temp\aktualizator.exe, then puts both programs in place of the
rem ones beside this file, all or nothing; it waits for the old updater to end first.
if not exist "temp\aktualizator.exe" (
  echo No usable download of aktualizator.exe; the programs are left as they were.
  exit /b 1
)
rem "%~dp0." names this file's folder without the final backslash, which would escape the quote.
"temp\aktualizator.exe" --hand-over "%~dp0." %*
exit /b %ERRORLEVEL%
