; setup.exe: the product installer of Orvane Lumaweave, the glintfx effect server.
;
;   setup [-s] [-f2<log path>] [/D=<install directory>]
;
;   -s        silent: no window and no question (NSIS's own /S works as well)
;   -f2PATH   write the result into the INI file PATH: key ResultCode of
;             section [ResponseResult] (no blank after -f2; quote the whole
;             argument when the path holds blanks: "-f2C:\My Logs\setup.log")
;   /D=DIR    install into DIR instead of C:\Kelvane (NSIS's own; last, unquoted;
;             an absolute path below a drive or share, not its root)
;
; setup.exe installs the files of the folder it is started from (the unpacked
; release): glintfx.dll, include\glintfx.h, the example client and the read-me,
; and its own uninstall.exe. It registers the server through the DLL's own
; DllRegisterServer, creates the product key
; HKLM\SOFTWARE\ORVANE\Orvane Lumaweave 1.5 (InstallPath, Version) and writes
; the Add/Remove Programs entry.
;
; Result codes, in the log and as the exit code; 0 only when the class is
; registered to the installed glintfx.dll:
;   0  installed and registered
;   1  cancelled by the user (interactive only)
;   2  the package is incomplete: a file is missing beside setup.exe
;   3  the install directory is not valid (/D=) or cannot be created
;   4  a file cannot be copied into the install directory
;   5  the server cannot be registered (DllRegisterServer failed, or the class
;      is not registered to the installed glintfx.dll afterwards)
;   6  the product key or the Add/Remove Programs entry cannot be written
;   7  the uninstaller cannot be written
;
; The installation is a transaction. New files are first copied beside the
; installed ones (NAME~glintfx-new); only once all are there is each installed
; file moved aside (NAME~glintfx-old) and the new one put in its place. A
; journal in the plug-ins folder records what this run created and replaced,
; and the values of every registry entry it writes. A failure undoes exactly
; that: it removes the files and folders this run created, puts the replaced
; files back and restores the registry, so an install that worked before works
; after any failed reinstallation. Success removes the moved-aside files.
;
; Built by the project's CMake (installer/windows.cmake), which passes VERSION,
; VERSION_QUAD, PRODUCT_NAME, PRODUCT_FAMILY, VENDOR, PRODUCT_KEY (from
; cmake/Version.cmake), LICENSE_FILE, UNINSTALL_EXE (uninstall.exe, built from
; uninstall.cpp; its result codes are listed there) and OUTFILE.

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

; Calls MACRO with each installed file, relative to the install folder. The
; installer touches these names and no others; so does uninstall.exe, whose
; list (uninstall.cpp) is the same.
!macro FOR_EACH_PRODUCT_FILE macro
    !insertmacro ${macro} "glintfx.dll"
    !insertmacro ${macro} "include\glintfx.h"
    !insertmacro ${macro} "examples\glintfx_client.c"
    !insertmacro ${macro} "examples\glintfx_client.exe"
    !insertmacro ${macro} "README.txt"
    !insertmacro ${macro} "LICENSE.txt"
    !insertmacro ${macro} "uninstall.exe"
!macroend

VIProductVersion "${VERSION_QUAD}"
VIFileVersion "${VERSION_QUAD}"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT_NAME}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "CompanyName" "${VENDOR}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION_QUAD}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (c) 2026 The glintfx developers, MIT License"

Var LogPath      ; from -f2, empty when not given
Var ResultCode   ; empty until the result is known

; Reads -s and -f2<path> from the parameters: blank-separated tokens, double
; quotes group blanks into a token and are dropped. Options are whole tokens,
; so a "-s" inside a path is not taken for the switch.
Function ParseCommandLine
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
Function SetResult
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

; Whether a key exists: 1 or 0 in OUT. ROOT is the numeric handle
; (0x80000000 HKEY_CLASSES_ROOT, 0x80000002 HKEY_LOCAL_MACHINE).
!macro KEY_EXISTS out root key
    System::Call 'advapi32::RegOpenKeyEx(p ${root}, t "${key}", i 0, i 0x20019, *p .R9) i .R8'
    ${If} $R8 == 0
        System::Call 'advapi32::RegCloseKey(p R9)'
        StrCpy ${out} 1
    ${Else}
        StrCpy ${out} 0
    ${EndIf}
!macroend
!include MUI2.nsh

Name "${PRODUCT_NAME}"
OutFile "${OUTFILE}"
!define DEFAULT_INSTALL_DIR "C:\Kelvane"
InstallDir "${DEFAULT_INSTALL_DIR}"
ShowInstDetails show
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT_NAME} installer"
VIAddVersionKey /LANG=1033 "OriginalFilename" "setup.exe"

!define JOURNAL "$PLUGINSDIR\journal.ini"
!define NEW_SUFFIX "~glintfx-new"
!define OLD_SUFFIX "~glintfx-old"

; ------------------------------------------------------------ pages
!define MUI_ABORTWARNING
!define MUI_CUSTOMFUNCTION_ABORT OnUserAbort
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${LICENSE_FILE}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_PAGE_CUSTOMFUNCTION_PRE FinishPagePre
!define MUI_FINISHPAGE_TEXT "${PRODUCT_NAME} is installed in $INSTDIR and registered.$\r$\n$\r$\nRun $INSTDIR\examples\glintfx_client.exe to render both effects into pictures; it says where it saved them."
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\README.txt"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_LANGUAGE "English"

Var Stage        ; what a rollback has to undo: 1 files, 2 and the registry
Var SizeKB       ; what the installed files take, in KiB
Var TopCreated   ; the outermost folder this run created for $INSTDIR, or ""

; ------------------------------------------------------------ folder checks
; The folder that /D= asks for, from the process's own command line (NSIS
; replaces a folder it does not accept by the default without a word), or "".
Function RequestedFolder
    Push $R0
    Push $R1
    Push $R2
    System::Call 'kernel32::GetCommandLine() t .R0'
    StrCpy $R1 0
    ${Do}
        StrCpy $R2 $R0 4 $R1
        ${If} $R2 == ""
            StrCpy $R0 ""
            ${Break}
        ${EndIf}
        ${If} $R2 S== " /D="
            IntOp $R1 $R1 + 4
            StrCpy $R0 $R0 "" $R1
            ${Break}
        ${EndIf}
        IntOp $R1 $R1 + 1
    ${Loop}
    Pop $R2
    Pop $R1
    Exch $R0
FunctionEnd

; Empty when the folder on the stack may be installed to, else why not. It
; must be absolute, X:\folder or \\server\share\folder, and not a root; NSIS
; itself refuses further names (such as ones with * or ?), which the caller
; sees as $INSTDIR differing from the folder asked for.
Function FolderProblem
    Exch $R0
    Push $R1
    ; Trailing backslashes do not make another folder.
    ${Do}
        StrCpy $R1 $R0 1 -1
        ${If} $R1 != "\"
            ${Break}
        ${EndIf}
        StrCpy $R0 $R0 -1
    ${Loop}
    StrCpy $R1 $R0 2 1
    ${If} $R1 == ":\"
        StrCpy $R0 ""
    ${ElseIf} $R1 == ":"
    ${AndIf} $R0 != ""
        StrCpy $R0 "it is the root of a drive"
    ${Else}
        StrCpy $R1 $R0 2
        ${If} $R1 == "\\"
            StrCpy $R0 ""
        ${Else}
            StrCpy $R0 "it is not an absolute path (X:\folder)"
        ${EndIf}
    ${EndIf}
    Pop $R1
    Exch $R0
FunctionEnd

; ------------------------------------------------------------ start
; KiB a file takes, rounded up, added to $SizeKB (0 for a missing file).
!macro ADD_SIZE path
    ClearErrors
    FileOpen $0 "${path}" r
    ${IfNot} ${Errors}
        FileSeek $0 0 END $1
        FileClose $0
        IntOp $1 $1 + 1023
        IntOp $1 $1 / 1024
        IntOp $SizeKB $SizeKB + $1
    ${EndIf}
!macroend
!macro ADD_PACKAGE_FILE_SIZE path
    !if "${path}" == "uninstall.exe"
        !insertmacro ADD_SIZE "$PLUGINSDIR\uninstall.exe"
    !else
        !insertmacro ADD_SIZE "$EXEDIR\${path}"
    !endif
!macroend

; Ends the run before anything is installed: records CODE, tells why, quits.
!macro FAIL_AT_START code message
    Push ${code}
    Call SetResult
    ${IfNot} ${Silent}
        MessageBox MB_ICONSTOP "${message}$\n$\nThe installation failed (code ${code})."
    ${EndIf}
    Abort
!macroend

Function .onInit
    StrCpy $ResultCode ""
    StrCpy $Stage 0
    Call ParseCommandLine
    InitPluginsDir
    File "/oname=$PLUGINSDIR\uninstall.exe" "${UNINSTALL_EXE}"

    Call RequestedFolder
    Pop $0
    ${If} $0 != ""
        Push $0
        Call FolderProblem
        Pop $1
        ${If} $1 != ""
            !insertmacro FAIL_AT_START 3 "The install directory $0 is not valid: $1."
        ${EndIf}
        ; NSIS has already checked the folder; where it refused it, $INSTDIR
        ; is the default.
        StrCpy $2 $0
        ${Do}
            StrCpy $1 $2 1 -1
            ${If} $1 != "\"
                ${Break}
            ${EndIf}
            StrCpy $2 $2 -1
        ${Loop}
        ${If} $2 != $INSTDIR
            !insertmacro FAIL_AT_START 3 "The install directory $0 is not valid."
        ${EndIf}
    ${Else}
        ; A reinstallation goes where the product already is.
        ReadRegStr $0 HKLM "${PRODUCT_KEY}" "InstallPath"
        ${If} $0 != ""
            StrCpy $INSTDIR $0
        ${EndIf}
    ${EndIf}

    ; The files are copied from beside setup.exe, so NSIS cannot know their size.
    StrCpy $SizeKB 0
    !insertmacro FOR_EACH_PRODUCT_FILE ADD_PACKAGE_FILE_SIZE
    SectionSetSize 0 $SizeKB
FunctionEnd

; The folder page lets only a valid folder through.
Function .onVerifyInstDir
    Push $INSTDIR
    Call FolderProblem
    Pop $0
    ${If} $0 != ""
        Abort
    ${EndIf}
FunctionEnd

Function OnUserAbort
    Push 1
    Call SetResult
FunctionEnd

Function .onInstFailed
    ; Only a failure of the section comes here; it sets its code first.
    Push 5
    Call SetResult
FunctionEnd

Function FinishPagePre
    ${If} $ResultCode != 0
        Abort
    ${EndIf}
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

; ------------------------------------------------------------ registry journal
; Each value this run may write is saved first: "s<text>" or "d<number>",
; nothing when it did not exist; likewise whether each key existed.
!macro SAVE_KEY tag root key
    !insertmacro KEY_EXISTS $0 ${root} "${key}"
    WriteINIStr "${JOURNAL}" "keys" "${tag}" $0
!macroend
!macro SAVE_STR tag root key name
    ClearErrors
    ReadRegStr $0 ${root} "${key}" "${name}"
    ${IfNot} ${Errors}
        WriteINIStr "${JOURNAL}" "values" "${tag}" "s$0"
    ${EndIf}
!macroend
!macro SAVE_DWORD tag root key name
    ClearErrors
    ReadRegDWORD $0 ${root} "${key}" "${name}"
    ${IfNot} ${Errors}
        WriteINIStr "${JOURNAL}" "values" "${tag}" "d$0"
    ${EndIf}
!macroend
!macro RESTORE_VALUE tag root key name
    ReadINIStr $0 "${JOURNAL}" "values" "${tag}"
    StrCpy $1 $0 1
    StrCpy $0 $0 "" 1
    ${If} $1 == "s"
        WriteRegStr ${root} "${key}" "${name}" $0
    ${ElseIf} $1 == "d"
        WriteRegDWORD ${root} "${key}" "${name}" $0
    ${Else}
        DeleteRegValue ${root} "${key}" "${name}"
    ${EndIf}
!macroend
; A key this run created goes entirely; one that existed gets its values back.
!macro RESTORE_KEY tag root key
    ReadINIStr $0 "${JOURNAL}" "keys" "${tag}"
    ${If} $0 != 1
        DeleteRegKey ${root} "${key}"
    ${EndIf}
!macroend

; The values this installer and DllRegisterServer write, as
; tag, root, key, value name, type.
!macro FOR_EACH_REGISTRY_VALUE macro
    !insertmacro ${macro} class HKCR "${CLASS_KEY}" "" STR
    !insertmacro ${macro} server HKCR "${CLASS_KEY}\InprocServer32" "" STR
    !insertmacro ${macro} threading HKCR "${CLASS_KEY}\InprocServer32" "ThreadingModel" STR
    !insertmacro ${macro} path HKLM "${PRODUCT_KEY}" "InstallPath" STR
    !insertmacro ${macro} version HKLM "${PRODUCT_KEY}" "Version" STR
    !insertmacro ${macro} name HKLM "${UNINSTALL_KEY}" "DisplayName" STR
    !insertmacro ${macro} displayversion HKLM "${UNINSTALL_KEY}" "DisplayVersion" STR
    !insertmacro ${macro} publisher HKLM "${UNINSTALL_KEY}" "Publisher" STR
    !insertmacro ${macro} location HKLM "${UNINSTALL_KEY}" "InstallLocation" STR
    !insertmacro ${macro} uninstall HKLM "${UNINSTALL_KEY}" "UninstallString" STR
    !insertmacro ${macro} quiet HKLM "${UNINSTALL_KEY}" "QuietUninstallString" STR
    !insertmacro ${macro} icon HKLM "${UNINSTALL_KEY}" "DisplayIcon" STR
    !insertmacro ${macro} size HKLM "${UNINSTALL_KEY}" "EstimatedSize" DWORD
    !insertmacro ${macro} nomodify HKLM "${UNINSTALL_KEY}" "NoModify" DWORD
    !insertmacro ${macro} norepair HKLM "${UNINSTALL_KEY}" "NoRepair" DWORD
!macroend
!macro SAVE_REGISTRY_VALUE tag root key name type
    !insertmacro SAVE_${type} ${tag} ${root} "${key}" "${name}"
!macroend
!macro RESTORE_REGISTRY_VALUE tag root key name type
    !insertmacro RESTORE_VALUE ${tag} ${root} "${key}" "${name}"
!macroend

Function SaveRegistry
    !insertmacro SAVE_KEY class 0x80000000 "${CLASS_KEY}"
    !insertmacro SAVE_KEY server 0x80000000 "${CLASS_KEY}\InprocServer32"
    !insertmacro SAVE_KEY vendor 0x80000002 "${VENDOR_KEY}"
    !insertmacro SAVE_KEY product 0x80000002 "${PRODUCT_KEY}"
    !insertmacro SAVE_KEY uninstall 0x80000002 "${UNINSTALL_KEY}"
    !insertmacro FOR_EACH_REGISTRY_VALUE SAVE_REGISTRY_VALUE
FunctionEnd

Function RestoreRegistry
    !insertmacro FOR_EACH_REGISTRY_VALUE RESTORE_REGISTRY_VALUE
    !insertmacro RESTORE_KEY server HKCR "${CLASS_KEY}\InprocServer32"
    !insertmacro RESTORE_KEY class HKCR "${CLASS_KEY}"
    !insertmacro RESTORE_KEY product HKLM "${PRODUCT_KEY}"
    !insertmacro RESTORE_KEY uninstall HKLM "${UNINSTALL_KEY}"
    ReadINIStr $0 "${JOURNAL}" "keys" "vendor"
    ${If} $0 != 1
        DeleteRegKey /ifempty HKLM "${VENDOR_KEY}"
    ${EndIf}
FunctionEnd

; ------------------------------------------------------------ file journal
; States of a file in [files]: staged (NAME~glintfx-new written), saved (the
; installed NAME moved to NAME~glintfx-old), replaced (new file in place, old
; one aside), created (new file in place, there was none).
!macro UNDO_FILE path
    ReadINIStr $0 "${JOURNAL}" "files" "${path}"
    ${If} $0 == "staged"
        Delete "$INSTDIR\${path}${NEW_SUFFIX}"
    ${ElseIf} $0 == "saved"
        Delete "$INSTDIR\${path}${NEW_SUFFIX}"
        Rename "$INSTDIR\${path}${OLD_SUFFIX}" "$INSTDIR\${path}"
    ${ElseIf} $0 == "replaced"
        ; Moved aside first: a new file in use cannot be deleted, but moved.
        Rename "$INSTDIR\${path}" "$INSTDIR\${path}${NEW_SUFFIX}"
        Rename "$INSTDIR\${path}${OLD_SUFFIX}" "$INSTDIR\${path}"
        Delete /REBOOTOK "$INSTDIR\${path}${NEW_SUFFIX}"
    ${ElseIf} $0 == "created"
        Delete /REBOOTOK "$INSTDIR\${path}"
    ${EndIf}
    DeleteINIStr "${JOURNAL}" "files" "${path}"
!macroend

!macro UNDO_FOLDER tag path
    ReadINIStr $0 "${JOURNAL}" "folders" "${tag}"
    ${If} $0 == "created"
        RMDir "${path}"
    ${EndIf}
!macroend

; Undoes what the journal lists, newest first: the registry, then the files,
; then the folders this run created.
Function Rollback
    ${If} $Stage >= 2
        Call RestoreRegistry
    ${EndIf}
    ${If} $Stage >= 1
        !insertmacro FOR_EACH_PRODUCT_FILE UNDO_FILE
        !insertmacro UNDO_FOLDER examples "$INSTDIR\examples"
        !insertmacro UNDO_FOLDER include "$INSTDIR\include"
        ; The install folder and the parents this run made for it.
        ${If} $TopCreated != ""
            StrCpy $1 $INSTDIR
            ${Do}
                RMDir $1
                ${If} $1 == $TopCreated
                    ${Break}
                ${EndIf}
                ${GetParent} $1 $1
            ${LoopUntil} $1 == ""
        ${EndIf}
    ${EndIf}
    StrCpy $Stage 0
FunctionEnd

; ------------------------------------------------------------ installation
!macro CHECK_PACKAGE_FILE path
    !if "${path}" != "uninstall.exe"
        ${IfNot} ${FileExists} "$EXEDIR\${path}"
            !insertmacro FAIL 2 "The package is incomplete: ${path} is missing beside setup.exe."
        ${EndIf}
    !endif
!macroend

; TAG names the folder in the journal (a path may hold "=").
!macro MAKE_FOLDER tag path
    ${IfNot} ${FileExists} "${path}\*.*"
        ClearErrors
        CreateDirectory "${path}"
        ${If} ${Errors}
        ${OrIfNot} ${FileExists} "${path}\*.*"
            !insertmacro FAIL 3 "Cannot create the install directory ${path}."
        ${EndIf}
        WriteINIStr "${JOURNAL}" "folders" "${tag}" "created"
    ${EndIf}
!macroend

; Copies one file beside its installed name; never onto a file, so never onto
; itself either when the package's own folder is the install folder.
!macro STAGE_FILE path
    !if "${path}" == "uninstall.exe"
        !define /redef STAGE_SOURCE "$PLUGINSDIR\uninstall.exe"
        !define /redef STAGE_CODE 7
    !else
        !define /redef STAGE_SOURCE "$EXEDIR\${path}"
        !define /redef STAGE_CODE 4
    !endif
    WriteINIStr "${JOURNAL}" "files" "${path}" "staged"
    System::Call 'kernel32::CopyFile(t "${STAGE_SOURCE}", t "$INSTDIR\${path}${NEW_SUFFIX}", i 0) i .r0'
    ${If} $0 == 0
        !insertmacro FAIL ${STAGE_CODE} "Cannot write $INSTDIR\${path}."
    ${EndIf}
!macroend

!macro SWAP_FILE path
    ${If} ${FileExists} "$INSTDIR\${path}"
        ; Left by an interrupted run; the name is this installer's own.
        Delete "$INSTDIR\${path}${OLD_SUFFIX}"
        ClearErrors
        Rename "$INSTDIR\${path}" "$INSTDIR\${path}${OLD_SUFFIX}"
        ${If} ${Errors}
            !insertmacro FAIL 4 "Cannot replace $INSTDIR\${path}."
        ${EndIf}
        WriteINIStr "${JOURNAL}" "files" "${path}" "saved"
        StrCpy $1 "replaced"
    ${Else}
        StrCpy $1 "created"
    ${EndIf}
    ClearErrors
    Rename "$INSTDIR\${path}${NEW_SUFFIX}" "$INSTDIR\${path}"
    ${If} ${Errors}
        !insertmacro FAIL 4 "Cannot replace $INSTDIR\${path}."
    ${EndIf}
    WriteINIStr "${JOURNAL}" "files" "${path}" $1
!macroend

; The file moved aside goes once the new one is in place for good; one that is
; in use (an application holds the old glintfx.dll) goes at the next restart.
!macro COMMIT_FILE path
    ReadINIStr $0 "${JOURNAL}" "files" "${path}"
    ${If} $0 == "replaced"
        Delete /REBOOTOK "$INSTDIR\${path}${OLD_SUFFIX}"
    ${EndIf}
!macroend

Section "${PRODUCT_FAMILY}"
    ; Everything must be there before anything is touched.
    !insertmacro FOR_EACH_PRODUCT_FILE CHECK_PACKAGE_FILE
    Push $INSTDIR
    Call FolderProblem
    Pop $0
    ${If} $0 != ""
        !insertmacro FAIL 3 "The install directory $INSTDIR is not valid: $0."
    ${EndIf}

    Delete "${JOURNAL}"
    StrCpy $Stage 1
    StrCpy $TopCreated ""
    ${IfNot} ${FileExists} "$INSTDIR\*.*"
        StrCpy $TopCreated $INSTDIR
        ${Do}
            ${GetParent} $TopCreated $0
            ${If} $0 == ""
            ${OrIf} ${FileExists} "$0\*.*"
                ${Break}
            ${EndIf}
            StrCpy $TopCreated $0
        ${Loop}
        ClearErrors
        CreateDirectory "$INSTDIR"
        ${If} ${Errors}
        ${OrIfNot} ${FileExists} "$INSTDIR\*.*"
            !insertmacro FAIL 3 "Cannot create the install directory $INSTDIR."
        ${EndIf}
    ${EndIf}
    !insertmacro MAKE_FOLDER include "$INSTDIR\include"
    !insertmacro MAKE_FOLDER examples "$INSTDIR\examples"

    DetailPrint "Copying the files into $INSTDIR"
    !insertmacro FOR_EACH_PRODUCT_FILE STAGE_FILE
    !insertmacro FOR_EACH_PRODUCT_FILE SWAP_FILE

    Call SaveRegistry
    StrCpy $Stage 2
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
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\uninstall.exe",0'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $SizeKB
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    ${If} ${Errors}
        !insertmacro FAIL 6 "Cannot write the product key HKLM\${PRODUCT_KEY}."
    ${EndIf}

    !insertmacro FOR_EACH_PRODUCT_FILE COMMIT_FILE
    StrCpy $Stage 0
    DetailPrint "Installed and registered."
    Push 0
    Call SetResult
SectionEnd
