; The manager's per-machine installer for Windows x64, built by makensis
; with, from the build:
;   -DVERSION=0.3.0 -DOUTFILE=<installer path> -DPROGRAMS=<folder holding
;   brinmoor-manager.exe, brinmoor-invoke.exe and WebView2Loader.dll>
; Silent with /S (the manager's self-update hands over to it that way too).

Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel admin
SetCompressor /SOLID lzma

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
InstallDir "$PROGRAMFILES64\Brinmoor Audio\Download Manager"
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} setup"
VIAddVersionKey "LegalCopyright" "${PUBLISHER}"

Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} needs 64-bit Windows." /SD IDOK
    Abort
  ${EndIf}
  SetRegView 64
  SetShellVarContext all
  StrCpy $INSTDIR "$PROGRAMFILES64\Brinmoor Audio\Download Manager"
FunctionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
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
