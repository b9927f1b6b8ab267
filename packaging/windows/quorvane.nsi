; The Windows installer quorvane-setup-VERSION-x64.exe, made by Debian's
; makensis (packaging/windows/CMakeLists.txt passes the defines):
;   VERSION  the version, e.g. 1.1.4
;   STAGE    the folder with quorvane.exe, quorvane-cli.exe and BinFiles\Backplane.hex
;   OUTFILE  the installer to write
; Installs both programs under Program Files\Quorvane with the sample image
; beside the dialog (where its default flash path points), a Start-menu entry
; for the dialog, the command-line tool's folder on the system PATH when the
; "PATH" component is chosen (on the command line: /PATH), and an uninstaller
; listed in the installed programs. /S installs (and uninstalls) silently.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "Sections.nsh"
!include "WinMessages.nsh"
!include "WordFunc.nsh"
!include "x64.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Quorvane"
!define ENVIRONMENT_KEY "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"

Name "Quorvane ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Quorvane"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails show
ShowUninstDetails show
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "Quorvane"
VIAddVersionKey "CompanyName" "Velmora"
VIAddVersionKey "LegalCopyright" "Velmora"
VIAddVersionKey "FileDescription" "Quorvane setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"

Page components
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Quorvane (dialog and command-line tool)" SEC_PROGRAMS
    SectionIn RO
    SetOutPath "$INSTDIR"
    File "${STAGE}\quorvane.exe"
    File "${STAGE}\quorvane-cli.exe"
    SetOutPath "$INSTDIR\BinFiles"
    File "${STAGE}\BinFiles\Backplane.hex"
    SetOutPath "$INSTDIR"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    CreateDirectory "$SMPROGRAMS\Quorvane"
    CreateShortcut "$SMPROGRAMS\Quorvane\Quorvane.lnk" "$INSTDIR\quorvane.exe" "" "$INSTDIR\quorvane.exe" 0

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Quorvane ${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Velmora"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\quorvane.exe,0"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section /o "Command-line tool on the PATH" SEC_PATH
    ClearErrors
    ReadRegStr $0 HKLM "${ENVIRONMENT_KEY}" "Path"
    ; A Path longer than NSIS's strings reads as "" with the error flag:
    ; writing it back would destroy it, so it is left alone.
    ${If} ${Errors}
        DetailPrint "The system Path is too long to be changed here; add $INSTDIR to it by hand."
        Return
    ${EndIf}
    ${WordFind} "$0" ";" "E/$INSTDIR" $1
    ${If} $1 != "$INSTDIR"
    ${AndIf} $0 != "$INSTDIR"
        ${If} $0 == ""
            StrCpy $0 "$INSTDIR"
        ${Else}
            StrCpy $0 "$0;$INSTDIR"
        ${EndIf}
        WriteRegExpandStr HKLM "${ENVIRONMENT_KEY}" "Path" "$0"
        WriteRegDWORD HKLM "${UNINSTALL_KEY}" "AddedToPath" 1
        SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
    ${EndIf}
SectionEnd

Function .onInit
    SetShellVarContext all
    SetRegView 64
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} "$0" "/PATH" $1
    ${IfNot} ${Errors}
        !insertmacro SelectSection ${SEC_PATH}
    ${EndIf}
FunctionEnd

Function un.onInit
    SetShellVarContext all
    SetRegView 64
FunctionEnd

; $0: a Path, $6 the folder the installer put on it; out: the same Path
; without the entries that are that folder (compared as Windows compares
; paths, without regard to case).
Function un.RemoveInstDirFromPath
    StrCpy $1 ""          ; the Path being rebuilt
    StrCpy $3 "$0"        ; what is left to look at
    ${Do}
        ${WordFind} "$3" ";" "+1" $4   ; the first entry (all of $3 when it has no ";")
        StrLen $5 "$4"
        IntOp $5 $5 + 1
        StrCpy $3 "$3" "" $5           ; the rest, after the ";"
        ${If} "$4" != "$6"
        ${AndIf} "$4" != ""
            ${If} "$1" == ""
                StrCpy $1 "$4"
            ${Else}
                StrCpy $1 "$1;$4"
            ${EndIf}
        ${EndIf}
    ${LoopUntil} "$3" == ""
    StrCpy $0 "$1"
FunctionEnd

Section "Uninstall"
    ReadRegDWORD $2 HKLM "${UNINSTALL_KEY}" "AddedToPath"
    ; The folder as the installer wrote it, whatever path the uninstaller
    ; was started by.
    ReadRegStr $6 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $6 == ""
        StrCpy $6 "$INSTDIR"
    ${EndIf}
    ${If} $2 == 1
        ClearErrors
        ReadRegStr $0 HKLM "${ENVIRONMENT_KEY}" "Path"
        ${IfNot} ${Errors}
            Call un.RemoveInstDirFromPath
            WriteRegExpandStr HKLM "${ENVIRONMENT_KEY}" "Path" "$0"
            SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
        ${EndIf}
    ${EndIf}

    Delete "$SMPROGRAMS\Quorvane\Quorvane.lnk"
    RMDir "$SMPROGRAMS\Quorvane"
    Delete "$INSTDIR\BinFiles\Backplane.hex"
    RMDir "$INSTDIR\BinFiles"
    Delete "$INSTDIR\quorvane.exe"
    Delete "$INSTDIR\quorvane-cli.exe"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
