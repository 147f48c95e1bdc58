; setup.exe: the product installer of Orvane Lumaweave, the glintfx effect server.
;
;   setup [-s] [-f2<log path>] [/D=<install directory>]
;
;   -s        silent: no window and no question (NSIS's own /S works as well)
;   -f2PATH   write the result into the INI file PATH: key ResultCode of
;             section [ResponseResult] (no blank after -f2; quote the whole
;             argument when the path holds blanks: "-f2C:\My Logs\setup.log")
;   /D=DIR    install into DIR instead of C:\Kelvane (NSIS's own; last, unquoted)
;
; setup.exe installs the files of the folder it is started from (the unpacked
; release): glintfx.dll, include\glintfx.h, the example client and the read-me.
; It copies them into the install directory, registers the server through the
; DLL's own DllRegisterServer, creates the product key
; HKLM\SOFTWARE\ORVANE\Orvane Lumaweave 1.5 (InstallPath, Version), writes the
; Add/Remove Programs entry and uninstall.exe.
;
; Result codes, in the log and as the exit code; 0 only when the class is
; registered to the installed glintfx.dll:
;   0  installed and registered
;   1  cancelled by the user (interactive only)
;   2  the package is incomplete: a file is missing beside setup.exe
;   3  the install directory cannot be created
;   4  a file cannot be copied into the install directory
;   5  the server cannot be registered (DllRegisterServer failed, or the class
;      is not registered to the installed glintfx.dll afterwards)
;   6  the product key or the Add/Remove Programs entry cannot be written
;   7  the uninstaller cannot be written
; After a failure nothing of the product is left behind: the files copied so
; far, the class registration and the product's keys are removed again.
;
; uninstall.exe [-s] [-f2<log path>] runs DllUnregisterServer (which succeeds
; because the product key exists and deletes it), removes the files, the class
; keys, the product key, HKLM\SOFTWARE\ORVANE when it is empty and the
; Add/Remove Programs entry. Result: 0, or 8 when DllUnregisterServer reported
; a failure (everything is removed all the same).
;
; Built by the project's CMake (installer/CMakeLists.txt), which passes VERSION,
; VERSION_QUAD, PRODUCT_NAME, PRODUCT_FAMILY, VENDOR, PRODUCT_KEY (from
; cmake/Version.cmake), LICENSE_FILE and OUTFILE.

Unicode true
; The launcher starts the installer by this name.
!pragma warning disable 9000 ; "setup.exe" is a name Windows treats specially
SetCompressor /SOLID lzma
RequestExecutionLevel admin
; Installed files keep the time of installation, not of the build machine.
SetDateSave off

!include LogicLib.nsh
!include FileFunc.nsh

!define CLASS_KEY "CLSID\{98B3CCC1-5205-11D2-82BF-00A0C9A39C42}"
!define VENDOR_KEY "SOFTWARE\${VENDOR}"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT_NAME}"

Name "${PRODUCT_NAME}"
OutFile "${OUTFILE}"
!define DEFAULT_INSTALL_DIR "C:\Kelvane"
InstallDir "${DEFAULT_INSTALL_DIR}"
ShowInstDetails show
ShowUninstDetails show
LicenseData "${LICENSE_FILE}"

VIProductVersion "${VERSION_QUAD}"
VIFileVersion "${VERSION_QUAD}"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT_NAME}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "CompanyName" "${VENDOR}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT_NAME} installer"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION_QUAD}"
VIAddVersionKey /LANG=1033 "OriginalFilename" "setup.exe"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (c) 2026 The glintfx developers, MIT License"

Page license
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Var LogPath      ; from -f2, empty when not given
Var ResultCode   ; empty until the result is known
Var Installed    ; what a rollback has to undo: 1 files, 2 and registration/keys

; ------------------------------------------------------------ command line
; Reads -s and -f2<path> from the parameters: blank-separated tokens, double
; quotes group blanks into a token and are dropped. Options are whole tokens,
; so a "-s" inside a path is not taken for the switch.
!macro PARSE_COMMAND_LINE un
Function ${un}ParseCommandLine
    Push $R0
    Push $R1
    Push $R2
    Push $R3
    Push $R4
    ${GetParameters} $R0
    StrCpy $R1 0
    next_token:
        StrCpy $R2 $R0 1 $R1
        ${If} $R2 == " "
            IntOp $R1 $R1 + 1
            Goto next_token
        ${EndIf}
        StrCmp $R2 "" done
        StrCpy $R3 ""
        StrCpy $R4 0
        in_token:
            StrCpy $R2 $R0 1 $R1
            StrCmp $R2 "" token_end
            ${If} $R2 == '"'
                IntOp $R4 1 - $R4
            ${ElseIf} $R2 == " "
            ${AndIf} $R4 == 0
                Goto token_end
            ${Else}
                StrCpy $R3 "$R3$R2"
            ${EndIf}
            IntOp $R1 $R1 + 1
            Goto in_token
        token_end:
        ${If} $R3 == "-s"
            SetSilent silent
        ${Else}
            StrCpy $R2 $R3 3
            ${If} $R2 == "-f2"
                StrCpy $LogPath $R3 "" 3
            ${EndIf}
        ${EndIf}
        Goto next_token
    done:
    Pop $R4
    Pop $R3
    Pop $R2
    Pop $R1
    Pop $R0
FunctionEnd

; Records the result on the stack (once: the first result stands), writes it
; to the log and makes it the exit code.
Function ${un}SetResult
    Exch $R0
    ${If} $ResultCode == ""
        StrCpy $ResultCode $R0
        ${If} $LogPath != ""
            WriteINIStr "$LogPath" "ResponseResult" "ResultCode" "$ResultCode"
            FlushINI "$LogPath"
        ${EndIf}
        SetErrorLevel $ResultCode
    ${EndIf}
    Pop $R0
FunctionEnd
!macroend
!insertmacro PARSE_COMMAND_LINE ""
!insertmacro PARSE_COMMAND_LINE "un."

; ------------------------------------------------------------ installer
Function .onInit
    StrCpy $ResultCode ""
    StrCpy $Installed 0
    Call ParseCommandLine
    ; A reinstallation goes where the product already is, unless /D= says
    ; otherwise.
    ReadRegStr $0 HKLM "${PRODUCT_KEY}" "InstallPath"
    ${If} $0 != ""
    ${AndIf} $INSTDIR == "${DEFAULT_INSTALL_DIR}"
        StrCpy $INSTDIR $0
    ${EndIf}
FunctionEnd

Function .onUserAbort
    Push 1
    Call SetResult
FunctionEnd

Function .onInstFailed
    ; Only a failure of the sections comes here; they set their code first.
    Push 5
    Call SetResult
FunctionEnd

; Fails with CODE and MESSAGE: undoes what was done, records the code, aborts.
!macro FAIL code message
    DetailPrint "${message}"
    Call Rollback
    Push ${code}
    Call SetResult
    ${IfNot} ${Silent}
        MessageBox MB_ICONSTOP "${message}$\n$\nThe installation failed (code ${code})."
    ${EndIf}
    Abort "${message}"
!macroend

; Removes what this run installed, so that a failed installation leaves nothing
; of the product behind.
Function Rollback
    ${If} $Installed >= 2
        DeleteRegKey HKCR "${CLASS_KEY}"
        DeleteRegKey HKLM "${PRODUCT_KEY}"
        DeleteRegKey /ifempty HKLM "${VENDOR_KEY}"
        DeleteRegKey HKLM "${UNINSTALL_KEY}"
    ${EndIf}
    ${If} $Installed >= 1
        Delete "$INSTDIR\glintfx.dll"
        Delete "$INSTDIR\include\glintfx.h"
        Delete "$INSTDIR\examples\glintfx_client.c"
        Delete "$INSTDIR\examples\glintfx_client.exe"
        Delete "$INSTDIR\README.txt"
        Delete "$INSTDIR\LICENSE.txt"
        Delete "$INSTDIR\uninstall.exe"
        RMDir "$INSTDIR\include"
        RMDir "$INSTDIR\examples"
        RMDir "$INSTDIR"
    ${EndIf}
FunctionEnd

; Copies one file of the package (relative path) into the install directory.
!macro INSTALL_FILE path
    System::Call 'kernel32::CopyFile(t "$EXEDIR\${path}", t "$INSTDIR\${path}", i 0) i .r0'
    ${If} $0 == 0
        !insertmacro FAIL 4 "Cannot copy ${path} into $INSTDIR."
    ${EndIf}
!macroend

Section "${PRODUCT_FAMILY}"

    ; Everything must be there before anything is touched.
    !macro CHECK_PACKAGE_FILE path
        ${IfNot} ${FileExists} "$EXEDIR\${path}"
            !insertmacro FAIL 2 "The package is incomplete: ${path} is missing beside setup.exe."
        ${EndIf}
    !macroend
    !insertmacro CHECK_PACKAGE_FILE "glintfx.dll"
    !insertmacro CHECK_PACKAGE_FILE "include\glintfx.h"
    !insertmacro CHECK_PACKAGE_FILE "examples\glintfx_client.c"
    !insertmacro CHECK_PACKAGE_FILE "examples\glintfx_client.exe"
    !insertmacro CHECK_PACKAGE_FILE "README.txt"
    !insertmacro CHECK_PACKAGE_FILE "LICENSE.txt"

    ClearErrors
    CreateDirectory "$INSTDIR\include"
    CreateDirectory "$INSTDIR\examples"
    ${If} ${Errors}
    ${OrIfNot} ${FileExists} "$INSTDIR\examples\*.*"
        !insertmacro FAIL 3 "Cannot create the install directory $INSTDIR."
    ${EndIf}

    StrCpy $Installed 1
    DetailPrint "Copying the files into $INSTDIR"
    !insertmacro INSTALL_FILE "glintfx.dll"
    !insertmacro INSTALL_FILE "include\glintfx.h"
    !insertmacro INSTALL_FILE "examples\glintfx_client.c"
    !insertmacro INSTALL_FILE "examples\glintfx_client.exe"
    !insertmacro INSTALL_FILE "README.txt"
    !insertmacro INSTALL_FILE "LICENSE.txt"

    StrCpy $Installed 2
    DetailPrint "Registering $INSTDIR\glintfx.dll"
    ClearErrors
    RegDLL "$INSTDIR\glintfx.dll"
    ${If} ${Errors}
        !insertmacro FAIL 5 "glintfx.dll could not be registered (DllRegisterServer failed)."
    ${EndIf}
    ; Success means COM finds the installed module, not just that the call said so.
    ReadRegStr $0 HKCR "${CLASS_KEY}\InprocServer32" ""
    System::Call 'kernel32::GetLongPathName(t r0, t .r1, i ${NSIS_MAX_STRLEN}) i .r2'
    System::Call 'kernel32::GetLongPathName(t "$INSTDIR\glintfx.dll", t .r3, i ${NSIS_MAX_STRLEN}) i .r4'
    ${If} $2 == 0
    ${OrIf} $4 == 0
    ${OrIf} $1 != $3
        !insertmacro FAIL 5 "The class is not registered to $INSTDIR\glintfx.dll (found '$0')."
    ${EndIf}

    ClearErrors
    WriteRegStr HKLM "${PRODUCT_KEY}" "InstallPath" "$INSTDIR"
    WriteRegStr HKLM "${PRODUCT_KEY}" "Version" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT_NAME}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${VENDOR}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" -s'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    ${If} ${Errors}
        !insertmacro FAIL 6 "Cannot write the product key HKLM\${PRODUCT_KEY}."
    ${EndIf}

    ClearErrors
    WriteUninstaller "$INSTDIR\uninstall.exe"
    ${If} ${Errors}
        !insertmacro FAIL 7 "Cannot write $INSTDIR\uninstall.exe."
    ${EndIf}

    DetailPrint "Installed and registered."
    Push 0
    Call SetResult
SectionEnd

; ------------------------------------------------------------ uninstaller
Function un.onInit
    StrCpy $ResultCode ""
    Call un.ParseCommandLine
FunctionEnd

Function un.onUserAbort
    Push 1
    Call un.SetResult
FunctionEnd

Section "Uninstall"
    StrCpy $0 0
    ; The product key still exists, so DllUnregisterServer removes the class
    ; keys and the product key and succeeds.
    ClearErrors
    UnRegDLL "$INSTDIR\glintfx.dll"
    ${If} ${Errors}
        DetailPrint "DllUnregisterServer reported a failure; removing the keys directly."
        StrCpy $0 8
    ${EndIf}
    DeleteRegKey HKCR "${CLASS_KEY}"
    DeleteRegKey HKLM "${PRODUCT_KEY}"
    DeleteRegKey /ifempty HKLM "${VENDOR_KEY}"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"

    Delete "$INSTDIR\glintfx.dll"
    Delete "$INSTDIR\include\glintfx.h"
    Delete "$INSTDIR\examples\glintfx_client.c"
    Delete "$INSTDIR\examples\glintfx_client.exe"
    Delete "$INSTDIR\README.txt"
    Delete "$INSTDIR\LICENSE.txt"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR\include"
    RMDir "$INSTDIR\examples"
    ; Left when it holds anything else, such as the installer's result log.
    RMDir "$INSTDIR"

    Push $0
    Call un.SetResult
SectionEnd
