; The manager's per-machine installer for Windows x64, built by makensis
; with, from the build:
;   -DVERSION=0.3.0 -DOUTFILE=<installer path> -DPROGRAMS=<folder holding
;   brinmoor-manager.exe, brinmoor-invoke.exe and WebView2Loader.dll>
;   -DSIGN=<the signing command, to which a description and a file are added>
;   -DUNINSTALLER_COPY=<where a copy of the signed uninstaller goes>
; The manager's self-update opens it as the user would; silent with /S.

Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "x64.nsh"

!define PRODUCT "Brinmoor Audio Download Manager"
!define PUBLISHER "Brinmoor Audio"
!define PROGRAM "brinmoor-manager.exe"
!define UNINSTALLER "uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\BrinmoorAudioDownloadManager"
!define SHORTCUT_FOLDER "$SMPROGRAMS\Brinmoor Audio"
!define SHORTCUT "${SHORTCUT_FOLDER}\${PRODUCT}.lnk"
; The WebView2 runtime's client id, under which its installers record their version.
!define WEBVIEW2_CLIENT "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_PAGE "https://developer.microsoft.com/microsoft-edge/webview2/"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
; The uninstaller is signed before it is packed, so the one an install writes
; carries the signature; the installer is signed once it is written.
!uninstfinalize '${SIGN} --keep "${UNINSTALLER_COPY}" --description "${PRODUCT} uninstaller" "%1"' = 0
!finalize '${SIGN} --description "${PRODUCT} setup" "%1"' = 0
InstallDir "$PROGRAMFILES64\Brinmoor Audio\Download Manager"
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} setup"
VIAddVersionKey "LegalCopyright" "${PUBLISHER}"

; The finish page starts the manager (ticked), so an update the manager
; handed over ends with the manager open again.
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Start ${PRODUCT}"
!define MUI_FINISHPAGE_RUN_FUNCTION StartManager
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} needs 64-bit Windows." /SD IDOK
    Abort
  ${EndIf}
  SetRegView 64
  SetShellVarContext all
  StrCpy $INSTDIR "$PROGRAMFILES64\Brinmoor Audio\Download Manager"
FunctionEnd

; Started through the shell, as the signed-in user, not with the
; installer's administrator rights.
Function StartManager
  Exec '"$WINDIR\explorer.exe" "$INSTDIR\${PROGRAM}"'
FunctionEnd

; $R5: the first shipped file a running manager holds, or "". A file in use
; cannot be opened for writing (a running program's own file neither).
!macro FindHeldFile NAME
  ${If} $R5 == ""
  ${AndIf} ${FileExists} "$INSTDIR\${NAME}"
    ClearErrors
    FileOpen $R6 "$INSTDIR\${NAME}" a
    ${If} ${Errors}
      StrCpy $R5 "${NAME}"
    ${Else}
      FileClose $R6
    ${EndIf}
  ${EndIf}
!macroend

; Files a running manager holds would stay in Program Files after its entry
; is gone, with nothing left to remove them: the user closes it first, or
; nothing is changed (silent: at once, with status 3).
Function un.onInit
  SetRegView 64
  SetShellVarContext all
  ${Do}
    StrCpy $R5 ""
    !insertmacro FindHeldFile "${PROGRAM}"
    !insertmacro FindHeldFile "brinmoor-invoke.exe"
    !insertmacro FindHeldFile "WebView2Loader.dll"
    ${If} $R5 == ""
      ${Break}
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
      "${PRODUCT} is running ($INSTDIR\$R5 is in use). Close it and choose Retry, or Cancel to leave it installed." \
      /SD IDCANCEL IDRETRY +3
    SetErrorLevel 3
    Abort
  ${Loop}
FunctionEnd

; Puts NAME from the build into $INSTDIR. On an upgrade the manager that
; handed over to this installer may still be ending and hold its files for a
; moment: the old file is removed with retries for up to ten seconds first.
!macro PlaceFile NAME
  StrCpy $R1 0
  ${Do}
    ClearErrors
    ${IfNot} ${FileExists} "$INSTDIR\${NAME}"
      ${Break}
    ${EndIf}
    Delete "$INSTDIR\${NAME}"
    ${IfNot} ${Errors}
      ${Break}
    ${EndIf}
    IntOp $R1 $R1 + 1
    ${If} $R1 >= 50
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
        "$INSTDIR\${NAME} is in use. Close ${PRODUCT} and try again." /SD IDCANCEL IDRETRY +3
      DetailPrint "$INSTDIR\${NAME} stayed in use; nothing more was changed"
      Abort "$INSTDIR\${NAME} is in use"
      StrCpy $R1 0
    ${EndIf}
    Sleep 200
  ${Loop}
  File "/oname=${NAME}" "${PROGRAMS}/${NAME}"
!macroend

; Whether a WebView2 runtime is installed for the machine or this user.
Function FindWebView2Runtime
  ReadRegStr $R2 HKLM "SOFTWARE\WOW6432Node\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_CLIENT}" "pv"
  ${If} $R2 == ""
  ${OrIf} $R2 == "0.0.0.0"
    ReadRegStr $R2 HKCU "Software\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_CLIENT}" "pv"
  ${EndIf}
  ${If} $R2 == "0.0.0.0"
    StrCpy $R2 ""
  ${EndIf}
FunctionEnd

Section "Install"
  SetOutPath "$INSTDIR"
  !insertmacro PlaceFile "${PROGRAM}"
  !insertmacro PlaceFile "brinmoor-invoke.exe"
  !insertmacro PlaceFile "WebView2Loader.dll"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  CreateDirectory "${SHORTCUT_FOLDER}"
  CreateShortcut "${SHORTCUT}" "$INSTDIR\${PROGRAM}" "" "$INSTDIR\${PROGRAM}" 0

  ${GetSize} "$INSTDIR" "/S=0K" $R0 $R3 $R4
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PROGRAM}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $R0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1

  ; The manager cannot show its window without the runtime; it says so itself
  ; at every start, and the user hears it here first.
  Call FindWebView2Runtime
  ${If} $R2 == ""
    DetailPrint "No WebView2 runtime found; get it from ${WEBVIEW2_PAGE}"
    MessageBox MB_OK|MB_ICONINFORMATION \
      "${PRODUCT} shows its window with the Microsoft Edge WebView2 Runtime, which is not installed on this computer.$\r$\n$\r$\nGet the Evergreen runtime from ${WEBVIEW2_PAGE} before starting the manager." \
      /SD IDOK
  ${Else}
    DetailPrint "WebView2 runtime $R2 found"
  ${EndIf}
SectionEnd

; The user's settings, records and log (in their own profile) stay.
Section "Uninstall"
  Delete "$INSTDIR\${PROGRAM}"
  Delete "$INSTDIR\brinmoor-invoke.exe"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  RMDir "$PROGRAMFILES64\Brinmoor Audio"
  Delete "${SHORTCUT}"
  RMDir "${SHORTCUT_FOLDER}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
