@echo off
rem Hand-over after an update: puts the programs that the updater downloaded and checked
rem into place. Started by the updater beside it, in the working folder.
exit /b 1
