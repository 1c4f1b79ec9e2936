; Brinkmoor's installer for 64-bit Windows (NSIS 3). scripts/package-windows builds it:
;
;   makensis -DVERSION=0.50 -DVERSION_QUAD=0.50.0.0 -DPORTABLE=FOLDER -DICON=brinkmoor.ico \
;            -DWIZARD=wizard.bmp -DOUTFILE=brinkmoor-0.50-win64-setup.exe brinkmoor.nsi
;
; FOLDER is the portable folder (the ZIP's contents): the programs, the hand-over script and the
; demo's ust.txt, grafika\ and dane\. WIZARD is the picture beside the first and last page.
;
; It installs for the user who runs it, with no administrator, into %LOCALAPPDATA%\Brinkmoor:
; that folder is both the programs' place and their working folder, and the updater replaces the
; programs there without elevation. What the user makes there is theirs:
;   - installing again (a new version over an old one) replaces the programs only; the demo's
;     files go only into a folder without ust.txt, and never over a file that is there;
;   - uninstalling removes the programs, the Start-menu shortcut and the "Apps & features" entry,
;     and leaves the folder with the settings, pictures and pages in it, saying so.
; A silent run (/S) does the same as one with its window.

!ifndef VERSION | VERSION_QUAD | PORTABLE | ICON | WIZARD | OUTFILE
  !error "define VERSION, VERSION_QUAD, PORTABLE, ICON, WIZARD and OUTFILE (scripts/package-windows)"
!endif

; 64-bit, Unicode: the programs are 64-bit only, and a 32-bit installer would not run where
; 32-bit Windows programs cannot (Wine without its 32-bit half).
Target amd64-unicode
RequestExecutionLevel user
SetCompressor /SOLID lzma
; A program that cannot be replaced (brinkmoor.exe of a scheduled run still at work) stops the
; installation with "Retry" and "Cancel": skipping it would leave programs of two versions.
AllowSkipFiles off
ManifestDPIAware true

!define PUBLISHER "The Brinkmoor developers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Brinkmoor"
; Left in a folder that the uninstaller kept, telling why; removed again by the next installation.
!define KEPT_NOTE "brinkmoor-removed.txt"

Name "Brinkmoor"
Caption "Brinkmoor ${VERSION} Setup"
UninstallCaption "Brinkmoor ${VERSION} Uninstall"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Brinkmoor"
; A new version goes where the last one went.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"

VIProductVersion "${VERSION_QUAD}"
VIFileVersion "${VERSION_QUAD}"
VIAddVersionKey /LANG=1033 "ProductName" "Brinkmoor"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileDescription" "Brinkmoor ${VERSION} Setup"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright 2026 ${PUBLISHER}. All rights reserved."

!include MUI2.nsh
!include LogicLib.nsh

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_WELCOMEFINISHPAGE_BITMAP "${WIZARD}"
!define MUI_UNWELCOMEFINISHPAGE_BITMAP "${WIZARD}"
!define MUI_ABORTWARNING

Var KeptText ; what the uninstaller's last page says
Var Busy     ; the programs that are in use, one a line

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Start Brinkmoor"
!define MUI_FINISHPAGE_RUN_FUNCTION StartBrinkmoor
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!define MUI_FINISHPAGE_TITLE "Brinkmoor was removed"
!define MUI_FINISHPAGE_TEXT "$KeptText"
!insertmacro MUI_UNPAGE_FINISH

!insertmacro MUI_LANGUAGE "English"

; Lists in $Busy each program in the folder that cannot be opened for writing: one that is
; running (a scheduled run at work) cannot be replaced or removed. Checked before anything
; changes, so that the folder never holds programs of two versions.
!macro FindBusyPrograms
  StrCpy $Busy ""
  !insertmacro FindBusyProgram brinkmoor.exe
  !insertmacro FindBusyProgram aktualizator.exe
  !insertmacro FindBusyProgram brinkmoor.exe.old
  !insertmacro FindBusyProgram aktualizator.exe.old
!macroend
!macro FindBusyProgram FILE
  ${If} ${FileExists} "$INSTDIR\${FILE}"
    ClearErrors
    FileOpen $0 "$INSTDIR\${FILE}" a
    ${If} ${Errors}
      StrCpy $Busy "$Busy$\r$\n    ${FILE}"
    ${Else}
      FileClose $0
    ${EndIf}
  ${EndIf}
!macroend

Section "Brinkmoor" SectionMain
  ; The programs: always the installer's own, both of them or neither.
  !insertmacro FindBusyPrograms
  ${If} $Busy != ""
    MessageBox MB_OK|MB_ICONSTOP "These programs in $INSTDIR are in use (or read-only), so they \
      cannot be replaced:$Busy$\r$\n$\r$\nClose Brinkmoor, or wait for its scheduled run to end, \
      and install again." /SD IDOK
    Abort "Programs in use: nothing was installed."
  ${EndIf}
  SetOutPath "$INSTDIR"
  SetOverwrite on
  File "${PORTABLE}/brinkmoor.exe"
  File "${PORTABLE}/aktualizator.exe"
  File "${PORTABLE}/wsad_aktual.bat"

  ; The demo's settings, backgrounds and cached pages make a first working folder, as on Linux
  ; (brinkmoor-launch): only in a folder that holds no settings yet, and even there never over
  ; a file of the same name.
  ${IfNot} ${FileExists} "$INSTDIR\ust.txt"
    SetOverwrite off
    File "${PORTABLE}/ust.txt"
    File /r "${PORTABLE}/grafika"
    File /r "${PORTABLE}/dane"
    SetOverwrite on
  ${EndIf}
  ; The program never makes its folders itself.
  CreateDirectory "$INSTDIR\grafika"
  CreateDirectory "$INSTDIR\dane"
  CreateDirectory "$INSTDIR\temp"
  Delete "$INSTDIR\${KEPT_NOTE}"

  ; The shortcut starts the program in its folder (CreateShortcut takes the output folder as
  ; the working folder).
  SetOutPath "$INSTDIR"
  CreateShortcut "$SMPROGRAMS\Brinkmoor.lnk" "$INSTDIR\brinkmoor.exe" "" \
    "$INSTDIR\brinkmoor.exe" 0 SW_SHOWNORMAL "" "Forum signature pictures from game profiles"

  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Brinkmoor"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\brinkmoor.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ; In KiB: what this section installs, the demo included.
  SectionGetSize ${SectionMain} $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Function StartBrinkmoor
  ; In its folder, as the shortcut starts it: the working folder is where it finds ust.txt.
  SetOutPath "$INSTDIR"
  Exec '"$INSTDIR\brinkmoor.exe"'
FunctionEnd

Section "Uninstall"
  ; The programs first, and only when none is in use: otherwise nothing changes, and
  ; "Apps & features" can run the uninstaller again. *.old are the programs that the last
  ; update replaced.
  !insertmacro FindBusyPrograms
  ${If} $Busy != ""
    MessageBox MB_OK|MB_ICONSTOP "These programs in $INSTDIR are in use (or read-only), so they \
      cannot be removed:$Busy$\r$\n$\r$\nClose Brinkmoor, or wait for its scheduled run to end, \
      and uninstall again." /SD IDOK
    Abort "Programs in use: nothing was removed."
  ${EndIf}
  Delete "$INSTDIR\brinkmoor.exe"
  Delete "$INSTDIR\aktualizator.exe"
  Delete "$INSTDIR\brinkmoor.exe.old"
  Delete "$INSTDIR\aktualizator.exe.old"
  Delete "$INSTDIR\wsad_aktual.bat"
  ; The hand-over's lock, which an updater whose hand-over never started may leave.
  Delete "$INSTDIR\.wsad_aktual.lock"
  Delete "$INSTDIR\uninstall.exe"
  Delete "$SMPROGRAMS\Brinkmoor.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"

  ; Everything else in the folder is the user's: settings with the FTP login, script,
  ; backgrounds, signatures, cached pages, logs of scheduled runs. Only empty folders go.
  RMDir "$INSTDIR\temp"
  RMDir "$INSTDIR"
  ${If} ${FileExists} "$INSTDIR\*.*"
    StrCpy $KeptText "Brinkmoor's programs were removed. Its folder was kept, with what you \
      made in it:$\r$\n$\r$\n$INSTDIR$\r$\n$\r$\nIt holds your settings, script and FTP login \
      (ust.txt), your backgrounds and signatures (grafika) and the profile pages fetched \
      (dane). Delete the folder yourself once you no longer need them."
    DetailPrint "Kept $INSTDIR: it holds your settings (ust.txt), pictures (grafika) and pages (dane)."
    ; A silent uninstallation has no window to say this in, and this NSIS keeps no log: the
    ; folder itself says why it is still there.
    ClearErrors
    FileOpen $0 "$INSTDIR\${KEPT_NOTE}" w
    ${IfNot} ${Errors}
      FileWriteUTF16LE /BOM $0 "$KeptText$\r$\n"
      FileClose $0
    ${EndIf}
  ${Else}
    StrCpy $KeptText "Brinkmoor was removed from your computer."
  ${EndIf}
SectionEnd
