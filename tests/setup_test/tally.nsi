; Tally, a made-up product packaged by NSIS: the other packager's setup that
; `mksetup test --type nsis` installs and uninstalls. Defines make the broken
; variants: LEAVE_FILE (the uninstaller keeps a file), WRONG_VERSION (the
; uninstall entry's DisplayVersion is not the product's version), EXIT_CODE=N
; (the setup ends with that code after copying).
!ifndef VERSION
  !define VERSION "2.4"
!endif
!ifndef OUTFILE
  !define OUTFILE "TallySetup.exe"
!endif
!define KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tally"

!include "FileFunc.nsh"

Name "Tally"
OutFile "${OUTFILE}"
Target amd64-unicode
RequestExecutionLevel admin
InstallDir "$PROGRAMFILES64\Tally"
VIProductVersion "${VERSION}.0.0"
VIAddVersionKey "ProductName" "Tally"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "Tally Setup"
VIAddVersionKey "LegalCopyright" "Brenvaldt"

Page directory
Page instfiles

Section "Tally"
  SetOutPath "$INSTDIR"
  File "tally.txt"
  File "readme.txt"
  WriteUninstaller "$INSTDIR\Uninstall.exe"
  CreateDirectory "$SMPROGRAMS\Tally"
  CreateShortCut "$SMPROGRAMS\Tally\Tally Readme.lnk" "$INSTDIR\readme.txt" "" "$INSTDIR\Uninstall.exe" 0
  WriteRegStr HKLM "${KEY}" "DisplayName" "Tally"
!ifdef WRONG_VERSION
  WriteRegStr HKLM "${KEY}" "DisplayVersion" "1.0"
!else
  WriteRegStr HKLM "${KEY}" "DisplayVersion" "${VERSION}"
!endif
  WriteRegStr HKLM "${KEY}" "Publisher" "Brenvaldt"
  WriteRegStr HKLM "${KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
!ifndef NO_SIZE
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${KEY}" "EstimatedSize" $0
!endif
!ifdef EXIT_CODE
  SetErrorLevel ${EXIT_CODE}
  Quit
!endif
SectionEnd

Section "Uninstall"
!ifndef LEAVE_FILE
  Delete "$INSTDIR\tally.txt"
!endif
  Delete "$INSTDIR\readme.txt"
  Delete "$INSTDIR\Uninstall.exe"
  Delete "$SMPROGRAMS\Tally\Tally Readme.lnk"
  RMDir "$SMPROGRAMS\Tally"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${KEY}"
SectionEnd
