; setup.exe: the product installer of Orvane Lumaweave, the glintfx effect server.
;
;   setup [-s] [-f2<log path>] [/D=<install directory>]
;
;   -s        silent: no window and no question (NSIS's own /S works as well)
;   -f2PATH   write the result into the INI file PATH: key ResultCode of
;             section [ResponseResult], and on failure key Message, the reason
;             (no blank after -f2; quote the whole
;             argument when the path holds blanks: "-f2C:\My Logs\setup.log")
;   /D=DIR    install into DIR instead of C:\Kelvane (NSIS's own; last; quoted
;             as a whole, "/D=C:\My Folder", as CreateProcess callers quote it,
;             or not; an absolute path below a drive or share, not its root)
;
; setup.exe installs the files of the folder it is started from (the unpacked
; release): glintfx.dll, include\glintfx.h, the example client and the read-me,
; and its own uninstall.exe. It registers the server through the DLL's own
; DllRegisterServer, creates the product key
; HKLM\SOFTWARE\ORVANE\Orvane Lumaweave 1.5 (InstallPath, Version) and writes
; the Add/Remove Programs entry.
;
; On 64-bit Windows it also installs the x64 server and example client
; (x64\glintfx.dll, x64\examples\glintfx_client.exe) and registers that server
; with the 64-bit regsvr32, which writes the class in the 64-bit registry view;
; the 32-bit server's class is in the 32-bit view, as on 32-bit Windows. The
; product key is written in both views (each server's DllUnregisterServer
; deletes the one of its view); the Add/Remove Programs entry is one, in the
; 32-bit view, and its uninstaller removes both. On 32-bit Windows nothing of
; the x64 half is installed (nor required in the package).
;
; Only the product's own files are replaced: a file is the product's when the
; manifest of installed files in the folder (install-manifest.ini, written by
; every successful run: size and SHA-256 of each file) lists it. Any other file
; of the same name is in the way: setup refuses (12) before touching anything,
; unless it is byte for byte the file it would install (then it stays as it
; is, and the uninstaller leaves it). Without /D= setup goes where the product
; key (or the Add/Remove Programs entry) records the install, but only when
; that folder is absolute, canonical and holds this product's uninstaller and
; manifest; a record that exists and fails that refuses with 9.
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
;   9  the recorded install folder cannot be trusted (relative, not canonical,
;      or without this product's uninstaller and manifest); give /D=
;   12 a file that is not the product's is in the way in the install folder
;   14 another setup or uninstall of the product is running; nothing touched
;   15 a newer version of the product is installed; nothing touched (no
;      silent downgrade: uninstall it first)
;
; Upgrades: an earlier version (another "<family> x.y" key under the vendor
; key, with an older Version) is taken over in place: without /D= setup
; installs into its folder (when that can be trusted), replaces its files
; (its manifest lists them) and, once the installation is complete, removes
; its product key and Add/Remove Programs entry, so that no command of the
; older version is left to remove the newer one.
;
; The installation is a transaction. New files are first copied beside the
; installed ones (NAME~glintfx-new); only once all are there is each installed
; file copied aside (NAME~glintfx-old) and the new one moved onto it in one
; step (MoveFileExW with MOVEFILE_REPLACE_EXISTING), so the installed file is
; never absent; a file in use is moved aside instead. A journal at a fixed
; place per product (%ProgramData%\ORVANE\Orvane Lumaweave\setup-journal.ini)
; records, before each step, what this run creates and replaces, and the
; values of every registry entry it writes. A failure undoes exactly that, and
; so does the next setup when a run was cut short (killed, power lost): it
; removes the files and folders that run created, puts the replaced files back
; and restores the registry, so an install that worked before works after any
; failed reinstallation. Success removes the files moved aside (a file in use
; at the next restart) and the journal. Only one setup or uninstall runs at a
; time (a global named mutex). Deletions and renames scheduled for the next
; restart onto a path being installed (left by an uninstall of a file in use)
; are cancelled, so the restart keeps the new file.
;
; Built by the project's CMake (installer/windows.cmake), which passes VERSION,
; VERSION_QUAD, PRODUCT_NAME, PRODUCT_FAMILY, VENDOR, PRODUCT_KEY (from
; cmake/Version.cmake), LICENSE_FILE, UNINSTALL_EXE (uninstall.exe, built from
; uninstall.cpp; its result codes are listed there), PLUGIN_DIR (the folder of
; glintfx_setup.dll, setup_plugin.cpp) and OUTFILE.

Unicode true
; The launcher starts the installer by this name.
!pragma warning disable 9000 ; "setup.exe" is a name Windows treats specially
SetCompressor /SOLID lzma
RequestExecutionLevel admin
BrandingText "${PRODUCT_NAME}"
!addplugindir /x86-unicode "${PLUGIN_DIR}"
; Installed files keep the time of installation, not of the build machine.
SetDateSave off

!include LogicLib.nsh
!include FileFunc.nsh
!include WordFunc.nsh
!include x64.nsh

!define CLASS_KEY "CLSID\{98B3CCC1-5205-11D2-82BF-00A0C9A39C42}"
!define VENDOR_KEY "SOFTWARE\${VENDOR}"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT_NAME}"

; Calls MACRO with each installed file, relative to the install folder: the
; one table of what the product installs. The installer touches these names
; and no others; uninstall.exe removes what the manifest (written from this
; table) lists. The manifest comes last: it is written once all files are.
!define MANIFEST "install-manifest.ini"
!macro FOR_EACH_PRODUCT_FILE macro
    !insertmacro ${macro} "glintfx.dll"
    !insertmacro ${macro} "include\glintfx.h"
    !insertmacro ${macro} "examples\glintfx_client.c"
    !insertmacro ${macro} "examples\glintfx_client.exe"
    !insertmacro ${macro} "README.txt"
    !insertmacro ${macro} "LICENSE.txt"
    !insertmacro X64_ONLY ${macro} "x64\glintfx.dll"
    !insertmacro X64_ONLY ${macro} "x64\examples\glintfx_client.exe"
    !insertmacro ${macro} "uninstall.exe"
    !insertmacro ${macro} "${MANIFEST}"
!macroend
; The x64 half: only on 64-bit Windows.
!macro X64_ONLY macro path
    ${If} ${RunningX64}
        !insertmacro ${macro} "${path}"
    ${EndIf}
!macroend

; The file that setup installs as PATH: beside setup.exe, or made by setup.
!macro DEFINE_SOURCE path
    !if "${path}" == "uninstall.exe"
        !define /redef SOURCE "$PLUGINSDIR\uninstall.exe"
        !define /redef SOURCE_CODE 7
    !else if "${path}" == "${MANIFEST}"
        !define /redef SOURCE "$PLUGINSDIR\${MANIFEST}"
        !define /redef SOURCE_CODE 4
    !else
        !define /redef SOURCE "$EXEDIR\${path}"
        !define /redef SOURCE_CODE 4
    !endif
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
    !insertmacro KEY_EXISTS_IN ${out} ${root} "${key}" 0x20019
!macroend
; ACCESS 0x20019 reads this process's view; 0x20119 (KEY_WOW64_64KEY) the 64-bit one.
!macro KEY_EXISTS_IN out root key access
    System::Call 'advapi32::RegOpenKeyEx(p ${root}, t "${key}", i 0, i ${access}, *p .R9) i .R8'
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

!define JOURNAL "$Journal"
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
Var Journal      ; the journal's path (fixed per product)
Var OldManifest  ; the manifest of the install in $INSTDIR, "" when there is none
Var QuotedFolder ; 1 when /D= came quoted (NSIS itself reads only the unquoted)
Var SavedInstDir
Var OlderFolder  ; the trusted folder of an earlier version's install, or ""

; ------------------------------------------------------------ folder checks
; The folder that /D= asks for, from the process's own command line, or "".
; As NSIS reads it, an unquoted /D= is the last argument and runs to the end
; of the line; a quoted one ("/D=C:\My Folder", as CreateProcess callers quote
; a name with blanks), which NSIS itself ignores, must be the last argument
; too: pushes "?" when anything follows it.
Function RequestedFolder
    Push $R0
    Push $R1
    Push $R2
    Push $R3
    System::Call 'kernel32::GetCommandLineW() w .R0'
    StrCpy $R3 ""
    StrCpy $QuotedFolder 0
    StrCpy $R1 0
    ${Do}
        StrCpy $R2 $R0 4 $R1
        ${If} $R2 == ""
            ${Break}
        ${EndIf}
        ${If} $R2 S== " /D="
            IntOp $R1 $R1 + 4
            StrCpy $R3 $R0 "" $R1
            ${Break}
        ${EndIf}
        StrCpy $R2 $R0 5 $R1
        ${If} $R2 S== ' "/D='
            StrCpy $QuotedFolder 1
            IntOp $R1 $R1 + 5
            StrCpy $R3 $R0 "" $R1
            ; Up to the closing quote; only blanks may follow it.
            StrCpy $R1 0
            ${Do}
                StrCpy $R2 $R3 1 $R1
                ${If} $R2 == ""
                ${OrIf} $R2 == '"'
                    ${Break}
                ${EndIf}
                IntOp $R1 $R1 + 1
            ${Loop}
            StrCpy $R2 $R3 "" $R1
            StrCpy $R3 $R3 $R1
            StrCpy $R2 $R2 "" 1
            ${Do}
                StrCpy $R1 $R2 1
                ${If} $R1 != " "
                    ${Break}
                ${EndIf}
                StrCpy $R2 $R2 "" 1
            ${Loop}
            ${If} $R2 != ""
                StrCpy $R3 "?"
            ${EndIf}
            ${Break}
        ${EndIf}
        IntOp $R1 $R1 + 1
    ${Loop}
    StrCpy $R0 $R3
    Pop $R3
    Pop $R2
    Pop $R1
    Exch $R0
FunctionEnd

; Empty when the folder on the stack may be installed to, else why not. It
; must be absolute, X:\folder or \\server\share\folder, not a root, and hold
; no character that Windows refuses in a name.
Function FolderProblem
    Exch $R0
    Push $R1
    Push $R2
    ; Trailing backslashes do not make another folder.
    ${Do}
        StrCpy $R1 $R0 1 -1
        ${If} $R1 != "\"
            ${Break}
        ${EndIf}
        StrCpy $R0 $R0 -1
    ${Loop}
    StrCpy $R2 $R0
    StrCpy $R1 $R0 2 1
    ${If} $R1 == ":\"
        StrCpy $R0 ""
        StrCpy $R2 $R2 "" 2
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
    ${If} $R0 == ""
        ${Do}
            StrCpy $R1 $R2 1
            ${If} $R1 == ""
                ${Break}
            ${EndIf}
            ${If} $R1 == "*"
            ${OrIf} $R1 == "?"
            ${OrIf} $R1 == '"'
            ${OrIf} $R1 == "<"
            ${OrIf} $R1 == ">"
            ${OrIf} $R1 == "|"
            ${OrIf} $R1 == ":"
                StrCpy $R0 "it holds a character that no folder name may hold ($R1)"
                ${Break}
            ${EndIf}
            StrCpy $R2 $R2 "" 1
        ${Loop}
    ${EndIf}
    Pop $R2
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
    !if "${path}" != "${MANIFEST}"
        !insertmacro DEFINE_SOURCE "${path}"
        !insertmacro ADD_SIZE "${SOURCE}"
    !endif
!macroend

; Writes why the run failed beside its result in the log (key Message), the
; first reason only, so that a silent run says which file or folder is at fault.
!macro LOG_REASON message
    ${If} $LogPath != ""
    ${AndIf} $ResultCode == ""
        WriteINIStr "$LogPath" "ResponseResult" "Message" "${message}"
    ${EndIf}
!macroend

; Ends the run before anything is installed: records CODE, tells why, quits.
!macro FAIL_AT_START code message
    !insertmacro LOG_REASON "${message}"
    Push ${code}
    Call SetResult
    ${IfNot} ${Silent}
        MessageBox MB_ICONSTOP "${message}$\n$\nThe installation failed (code ${code})."
    ${EndIf}
    Abort
!macroend

; Looks for other versions of the product. Pushes "" or, when one is newer
; than this, its name and version; sets $OlderFolder to the trusted folder of
; an older one.
Function FindOtherVersions
    Push $R0
    Push $R1
    Push $R2
    StrCpy $OlderFolder ""
    StrCpy $R0 ""
    ReadRegStr $0 HKLM "${PRODUCT_KEY}" "Version"
    ${If} $0 != ""
        ${VersionCompare} $0 "${VERSION}" $1
        ${If} $1 == 1
            StrCpy $R0 "${PRODUCT_FAMILY} $0"
        ${EndIf}
    ${EndIf}
    StrLen $R2 "${PRODUCT_FAMILY} "
    StrCpy $R1 0
    ${DoWhile} $R0 == ""
        EnumRegKey $0 HKLM "${VENDOR_KEY}" $R1
        ${If} $0 == ""
            ${Break}
        ${EndIf}
        IntOp $R1 $R1 + 1
        StrCpy $1 $0 $R2
        ${If} $1 != "${PRODUCT_FAMILY} "
        ${OrIf} $0 == "${PRODUCT_NAME}"
            ${Continue}
        ${EndIf}
        ReadRegStr $2 HKLM "${VENDOR_KEY}\$0" "Version"
        ${If} $2 == ""
            ${Continue}
        ${EndIf}
        ${VersionCompare} $2 "${VERSION}" $3
        ${If} $3 == 1
            StrCpy $R0 "$0 ($2)"
        ${ElseIf} $3 == 2
        ${AndIf} $OlderFolder == ""
            ReadRegStr $4 HKLM "${VENDOR_KEY}\$0" "InstallPath"
            glintfx_setup::Untrusted $4
            Pop $5
            ${If} $5 == ""
                StrCpy $OlderFolder $4
            ${EndIf}
        ${EndIf}
    ${Loop}
    Pop $R2
    Pop $R1
    Exch $R0
FunctionEnd

; Removes the product key and the Add/Remove Programs entry of every earlier
; version installed in $INSTDIR, which this installation has taken over.
!macro TAKE_OVER_IN root base name_value
    StrLen $R2 "${PRODUCT_FAMILY} "
    StrCpy $R1 0
    ${Do}
        EnumRegKey $0 ${root} "${base}" $R1
        ${If} $0 == ""
            ${Break}
        ${EndIf}
        IntOp $R1 $R1 + 1
        StrCpy $1 $0 $R2
        ${If} $1 != "${PRODUCT_FAMILY} "
        ${OrIf} $0 == "${PRODUCT_NAME}"
            ${Continue}
        ${EndIf}
        ReadRegStr $2 ${root} "${base}\$0" "${name_value}"
        ${If} $2 != $INSTDIR
            ${Continue}
        ${EndIf}
        DetailPrint "Taking over ${base}\$0"
        DeleteRegKey HKLM "${VENDOR_KEY}\$0"
        DeleteRegKey HKLM "Software\Microsoft\Windows\CurrentVersion\Uninstall\$0"
        ${If} ${RunningX64}
            ; Its product key's copy in the 64-bit view.
            SetRegView 64
            DeleteRegKey HKLM "${VENDOR_KEY}\$0"
            SetRegView default
        ${EndIf}
        ; The keys after it moved up by one.
        IntOp $R1 $R1 - 1
    ${Loop}
!macroend
Function TakeOverOlderVersions
    Push $R1
    Push $R2
    !insertmacro TAKE_OVER_IN HKLM "${VENDOR_KEY}" "InstallPath"
    !insertmacro TAKE_OVER_IN HKLM "Software\Microsoft\Windows\CurrentVersion\Uninstall" "InstallLocation"
    Pop $R2
    Pop $R1
FunctionEnd

Function .onInit
    StrCpy $ResultCode ""
    StrCpy $Stage 0
    Call ParseCommandLine
    ; One setup at a time: a second one fails at once and touches nothing.
    glintfx_setup::MutexName
    Pop $0
    System::Call 'kernel32::CreateMutexW(p 0, i 1, w r0) p .r1 ?e'
    Pop $2
    ${If} $1 == 0
    ${OrIf} $2 == 183
        !insertmacro FAIL_AT_START 14 "Another setup of ${PRODUCT_FAMILY} is running."
    ${EndIf}
    InitPluginsDir
    File "/oname=$PLUGINSDIR\uninstall.exe" "${UNINSTALL_EXE}"

    ; A run that was cut short is undone before anything else.
    glintfx_setup::JournalPath
    Pop $Journal
    ${If} $Journal == ""
        !insertmacro FAIL_AT_START 4 "The folder of common application data is unknown."
    ${EndIf}
    Call RecoverInterruptedRun

    Call FindOtherVersions
    Pop $0
    ${If} $0 != ""
        !insertmacro FAIL_AT_START 15 "$0, newer than ${VERSION}, is installed. Uninstall it first."
    ${EndIf}

    Call RequestedFolder
    Pop $0
    ${If} $0 == "?"
        !insertmacro FAIL_AT_START 3 "/D= must be the last argument."
    ${ElseIf} $0 != ""
        Push $0
        Call FolderProblem
        Pop $1
        ${If} $1 != ""
            !insertmacro FAIL_AT_START 3 "The install directory $0 is not valid: $1."
        ${EndIf}
        StrCpy $2 $0
        ${Do}
            StrCpy $1 $2 1 -1
            ${If} $1 != "\"
                ${Break}
            ${EndIf}
            StrCpy $2 $2 -1
        ${Loop}
        ${If} $QuotedFolder == 1
            ; NSIS did not see a quoted /D=.
            StrCpy $INSTDIR $2
        ${ElseIf} $2 != $INSTDIR
            ; NSIS has checked the folder; where it refused it, $INSTDIR is
            ; the default.
            !insertmacro FAIL_AT_START 3 "The install directory $0 is not valid."
        ${EndIf}
    ${Else}
        ; A reinstallation goes where the product already is, when that record
        ; can be trusted; a record of a folder that is gone is stale.
        ReadRegStr $0 HKLM "${PRODUCT_KEY}" "InstallPath"
        ${If} $0 == ""
            ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
        ${EndIf}
        ${If} $0 == ""
            ; An upgrade: into the earlier version's folder.
            StrCpy $0 $OlderFolder
        ${EndIf}
        ${If} $0 != ""
            glintfx_setup::Untrusted $0
            Pop $1
            ${If} $1 == ""
                StrCpy $INSTDIR $0
            ${ElseIf} ${FileExists} "$0\*.*"
                !insertmacro FAIL_AT_START 9 "The recorded install folder $0 cannot be trusted: $1. Give the folder with /D=."
            ${EndIf}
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
    !insertmacro LOG_REASON "${message}"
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

; The 64-bit view's entries (64-bit Windows only): the x64 server's class and
; the product key's copy; read and written with SetRegView 64.
!macro FOR_EACH_REGISTRY_VALUE_64 macro
    !insertmacro ${macro} class64 HKCR "${CLASS_KEY}" "" STR
    !insertmacro ${macro} server64 HKCR "${CLASS_KEY}\InprocServer32" "" STR
    !insertmacro ${macro} threading64 HKCR "${CLASS_KEY}\InprocServer32" "ThreadingModel" STR
    !insertmacro ${macro} path64 HKLM "${PRODUCT_KEY}" "InstallPath" STR
    !insertmacro ${macro} version64 HKLM "${PRODUCT_KEY}" "Version" STR
!macroend
!macro SAVE_KEY_64 tag root key
    !insertmacro KEY_EXISTS_IN $0 ${root} "${key}" 0x20119
    WriteINIStr "${JOURNAL}" "keys" "${tag}" $0
!macroend

Function SaveRegistry
    ${If} ${RunningX64}
        !insertmacro SAVE_KEY_64 class64 0x80000000 "${CLASS_KEY}"
        !insertmacro SAVE_KEY_64 server64 0x80000000 "${CLASS_KEY}\InprocServer32"
        !insertmacro SAVE_KEY_64 vendor64 0x80000002 "${VENDOR_KEY}"
        !insertmacro SAVE_KEY_64 product64 0x80000002 "${PRODUCT_KEY}"
        SetRegView 64
        !insertmacro FOR_EACH_REGISTRY_VALUE_64 SAVE_REGISTRY_VALUE
        SetRegView default
    ${EndIf}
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
    ; A journal from 32-bit Windows has no 64-bit entries.
    ReadINIStr $0 "${JOURNAL}" "keys" "class64"
    ${If} ${RunningX64}
    ${AndIf} $0 != ""
        SetRegView 64
        !insertmacro FOR_EACH_REGISTRY_VALUE_64 RESTORE_REGISTRY_VALUE
        !insertmacro RESTORE_KEY server64 HKCR "${CLASS_KEY}\InprocServer32"
        !insertmacro RESTORE_KEY class64 HKCR "${CLASS_KEY}"
        !insertmacro RESTORE_KEY product64 HKLM "${PRODUCT_KEY}"
        ReadINIStr $0 "${JOURNAL}" "keys" "vendor64"
        ${If} $0 != 1
            DeleteRegKey /ifempty HKLM "${VENDOR_KEY}"
        ${EndIf}
        SetRegView default
    ${EndIf}
FunctionEnd


; ------------------------------------------------------------ file journal
; States of a file in [files], each written before its step: staged
; (NAME~glintfx-new being written), saving (the installed NAME being copied to
; NAME~glintfx-old), saved (the copy is whole; NAME~glintfx-new then replaces
; NAME), replaced (new file in place, old one aside), created (there was none).
!macro UNDO_FILE path
    ReadINIStr $0 "${JOURNAL}" "files" "${path}"
    ${If} $0 == "staged"
    ${OrIf} $0 == "saving"
        ; The installed file was not touched.
        Delete "$INSTDIR\${path}${NEW_SUFFIX}"
        Delete "$INSTDIR\${path}${OLD_SUFFIX}"
    ${ElseIf} $0 == "saved"
    ${OrIf} $0 == "replaced"
        ${If} ${FileExists} "$INSTDIR\${path}${NEW_SUFFIX}"
            ; Not yet moved into place (or a file in use was moved aside).
            ${IfNot} ${FileExists} "$INSTDIR\${path}"
                Rename "$INSTDIR\${path}${OLD_SUFFIX}" "$INSTDIR\${path}"
            ${EndIf}
            Delete "$INSTDIR\${path}${OLD_SUFFIX}"
            Delete "$INSTDIR\${path}${NEW_SUFFIX}"
        ${ElseIf} ${FileExists} "$INSTDIR\${path}${OLD_SUFFIX}"
            glintfx_setup::Replace "$INSTDIR\${path}${OLD_SUFFIX}" "$INSTDIR\${path}"
            Pop $1
            ${If} $1 != 0
                ; The new file is in use: moved aside, it goes at the restart.
                Rename "$INSTDIR\${path}" "$INSTDIR\${path}${NEW_SUFFIX}"
                Rename "$INSTDIR\${path}${OLD_SUFFIX}" "$INSTDIR\${path}"
                Delete /REBOOTOK "$INSTDIR\${path}${NEW_SUFFIX}"
            ${EndIf}
        ${EndIf}
    ${ElseIf} $0 == "created"
        Delete "$INSTDIR\${path}${NEW_SUFFIX}"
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
; then the folders this run created; then the journal goes.
Function Rollback
    ${If} $Stage >= 2
        Call RestoreRegistry
    ${EndIf}
    ${If} $Stage >= 1
    ${AndIf} $INSTDIR != ""
        !insertmacro FOR_EACH_PRODUCT_FILE UNDO_FILE
        !insertmacro UNDO_FOLDER "x64\examples" "$INSTDIR\x64\examples"
        !insertmacro UNDO_FOLDER x64 "$INSTDIR\x64"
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
    Call RemoveJournal
FunctionEnd

Function RemoveJournal
    Delete "${JOURNAL}"
    ${GetParent} "${JOURNAL}" $0
    RMDir $0
    ${GetParent} $0 $0
    RMDir $0
FunctionEnd

; The journal of a run that did not end (killed, or the power lost): its
; folder, stage and created folders come from the journal itself.
Function RecoverInterruptedRun
    ${IfNot} ${FileExists} "${JOURNAL}"
        Return
    ${EndIf}
    StrCpy $SavedInstDir $INSTDIR
    ReadINIStr $INSTDIR "${JOURNAL}" "run" "folder"
    ReadINIStr $Stage "${JOURNAL}" "run" "stage"
    ReadINIStr $TopCreated "${JOURNAL}" "run" "top"
    Call Rollback
    StrCpy $INSTDIR $SavedInstDir
    StrCpy $TopCreated ""
FunctionEnd

Function SetStage
    Exch $0
    StrCpy $Stage $0
    WriteINIStr "${JOURNAL}" "run" "stage" $Stage
    FlushINI "${JOURNAL}"
    Pop $0
FunctionEnd

; ------------------------------------------------------------ installation
!macro CHECK_PACKAGE_FILE path
    !if "${path}" != "uninstall.exe"
    !if "${path}" != "${MANIFEST}"
        ${IfNot} ${FileExists} "$EXEDIR\${path}"
            !insertmacro FAIL_AT_START 2 "The package is incomplete: ${path} is missing beside setup.exe."
        ${EndIf}
    !endif
    !endif
!macroend

; A file of the product's name that the product did not install is in the
; way, unless it is the very file that would be installed (then it stays, and
; the manifest marks it kept) or the next restart deletes it anyway (an
; uninstall left it in use). Nothing has been touched yet.
!macro CHECK_IN_THE_WAY path
    !if "${path}" == "${MANIFEST}"
        ${If} ${FileExists} "$INSTDIR\${path}"
        ${AndIf} $OldManifest == ""
            !insertmacro FAIL_AT_START 12 "$INSTDIR\${path} is in the way: it is not this product's."
        ${EndIf}
    !else
        !insertmacro DEFINE_SOURCE "${path}"
        ${If} ${FileExists} "$INSTDIR\${path}"
            StrCpy $0 ""
            ${If} $OldManifest != ""
                ReadINIStr $0 $OldManifest "files" "${path}"
            ${EndIf}
            ${If} $0 == ""
                glintfx_setup::PendingDelete "$INSTDIR\${path}"
                Pop $0
            ${EndIf}
            ${If} $0 == "0"
                glintfx_setup::Digest "$INSTDIR\${path}"
                Pop $1
                glintfx_setup::Digest "${SOURCE}"
                Pop $2
                ${If} $1 == ""
                ${OrIf} $1 != $2
                    !insertmacro FAIL_AT_START 12 "$INSTDIR\${path} is in the way: it is not this product's, and setup does not replace it."
                ${EndIf}
                WriteINIStr "$PLUGINSDIR\${MANIFEST}" "kept" "${path}" 1
            ${EndIf}
        ${EndIf}
    !endif
!macroend

; A kept file stays kept; a path to be installed loses what a restart would do
; to it.
!macro PREPARE_FILE path
    ${If} $OldManifest != ""
        ReadINIStr $0 $OldManifest "kept" "${path}"
        ${If} $0 == 1
            WriteINIStr "$PLUGINSDIR\${MANIFEST}" "kept" "${path}" 1
        ${EndIf}
    ${EndIf}
    glintfx_setup::ClearPending "$INSTDIR\${path}"
    Pop $0
!macroend

!macro RECORD_FILE path
    !if "${path}" == "${MANIFEST}"
        WriteINIStr "$PLUGINSDIR\${MANIFEST}" "files" "${path}" "-"
    !else
        !insertmacro DEFINE_SOURCE "${path}"
        glintfx_setup::Digest "${SOURCE}"
        Pop $0
        WriteINIStr "$PLUGINSDIR\${MANIFEST}" "files" "${path}" $0
    !endif
!macroend

; TAG names the folder in the journal and the manifest (a path may hold "=").
!macro MAKE_FOLDER tag path
    glintfx_setup::PendingDelete "${path}"
    Pop $1
    glintfx_setup::ClearPending "${path}"
    Pop $0
    ${If} $1 == 1
        ; Left for the restart by an uninstall: setup made it.
        WriteINIStr "$PLUGINSDIR\${MANIFEST}" "folders" "${tag}" "created"
    ${ElseIfNot} ${FileExists} "${path}\*.*"
        WriteINIStr "${JOURNAL}" "folders" "${tag}" "created"
        ClearErrors
        CreateDirectory "${path}"
        ${If} ${Errors}
        ${OrIfNot} ${FileExists} "${path}\*.*"
            !insertmacro FAIL 3 "Cannot create the install directory ${path}."
        ${EndIf}
        WriteINIStr "$PLUGINSDIR\${MANIFEST}" "folders" "${tag}" "created"
    ${ElseIf} $OldManifest != ""
        ReadINIStr $0 $OldManifest "folders" "${tag}"
        ${If} $0 == "created"
            WriteINIStr "$PLUGINSDIR\${MANIFEST}" "folders" "${tag}" "created"
        ${EndIf}
    ${EndIf}
!macroend

; Copies one file beside its installed name; never onto a file, so never onto
; itself either when the package's own folder is the install folder.
!macro STAGE_FILE path
    !insertmacro DEFINE_SOURCE "${path}"
    WriteINIStr "${JOURNAL}" "files" "${path}" "staged"
    System::Call 'kernel32::CopyFileW(w "${SOURCE}", w "$INSTDIR\${path}${NEW_SUFFIX}", i 0) i .r0'
    ${If} $0 == 0
        !insertmacro FAIL ${SOURCE_CODE} "Cannot write $INSTDIR\${path}."
    ${EndIf}
!macroend

; The installed file is copied aside, then the new one replaces it in one
; step, so that it is never absent. A file in use (a program holds
; glintfx.dll) cannot be replaced but can be moved: it is moved aside instead.
!macro SWAP_FILE path
    ${If} ${FileExists} "$INSTDIR\${path}"
        WriteINIStr "${JOURNAL}" "files" "${path}" "saving"
        System::Call 'kernel32::CopyFileW(w "$INSTDIR\${path}", w "$INSTDIR\${path}${OLD_SUFFIX}", i 0) i .r0'
        ${If} $0 == 0
            !insertmacro FAIL 4 "Cannot replace $INSTDIR\${path}."
        ${EndIf}
        WriteINIStr "${JOURNAL}" "files" "${path}" "saved"
        glintfx_setup::Replace "$INSTDIR\${path}${NEW_SUFFIX}" "$INSTDIR\${path}"
        Pop $0
        ${If} $0 != 0
            ClearErrors
            Delete "$INSTDIR\${path}${OLD_SUFFIX}"
            Rename "$INSTDIR\${path}" "$INSTDIR\${path}${OLD_SUFFIX}"
            Rename "$INSTDIR\${path}${NEW_SUFFIX}" "$INSTDIR\${path}"
            ${If} ${Errors}
                !insertmacro FAIL 4 "Cannot replace $INSTDIR\${path}."
            ${EndIf}
        ${EndIf}
        WriteINIStr "${JOURNAL}" "files" "${path}" "replaced"
    ${Else}
        WriteINIStr "${JOURNAL}" "files" "${path}" "created"
        ClearErrors
        Rename "$INSTDIR\${path}${NEW_SUFFIX}" "$INSTDIR\${path}"
        ${If} ${Errors}
            !insertmacro FAIL 4 "Cannot replace $INSTDIR\${path}."
        ${EndIf}
    ${EndIf}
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
        !insertmacro FAIL_AT_START 3 "The install directory $INSTDIR is not valid: $0."
    ${EndIf}

    ; The new manifest is written in the plug-ins folder, then installed as
    ; the last file.
    Delete "$PLUGINSDIR\${MANIFEST}"
    glintfx_setup::CreateUnicodeIni "$PLUGINSDIR\${MANIFEST}"
    Pop $0
    StrCpy $OldManifest ""
    ReadINIStr $0 "$INSTDIR\${MANIFEST}" "product" "family"
    ${If} $0 == "${PRODUCT_FAMILY}"
        StrCpy $OldManifest "$INSTDIR\${MANIFEST}"
    ${EndIf}
    !insertmacro FOR_EACH_PRODUCT_FILE CHECK_IN_THE_WAY

    ; From here on the journal records every step before it is taken.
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
    ${EndIf}
    ${GetParent} "${JOURNAL}" $0
    CreateDirectory $0
    Delete "${JOURNAL}"
    glintfx_setup::CreateUnicodeIni "${JOURNAL}"
    Pop $0
    ${If} $0 != 0
        !insertmacro FAIL_AT_START 4 "Cannot write the setup journal ${JOURNAL}."
    ${EndIf}
    WriteINIStr "${JOURNAL}" "run" "folder" $INSTDIR
    WriteINIStr "${JOURNAL}" "run" "top" $TopCreated
    Push 1
    Call SetStage

    WriteINIStr "$PLUGINSDIR\${MANIFEST}" "product" "family" "${PRODUCT_FAMILY}"
    WriteINIStr "$PLUGINSDIR\${MANIFEST}" "product" "name" "${PRODUCT_NAME}"
    WriteINIStr "$PLUGINSDIR\${MANIFEST}" "product" "version" "${VERSION}"
    glintfx_setup::PendingDelete $INSTDIR
    Pop $1
    glintfx_setup::ClearPending $INSTDIR
    Pop $0
    ${If} $1 == 1
        ; Left for the restart by an uninstall: setup made it.
        WriteINIStr "$PLUGINSDIR\${MANIFEST}" "folders" "." "created"
    ${ElseIf} $TopCreated != ""
        ClearErrors
        CreateDirectory "$INSTDIR"
        ${If} ${Errors}
        ${OrIfNot} ${FileExists} "$INSTDIR\*.*"
            !insertmacro FAIL 3 "Cannot create the install directory $INSTDIR."
        ${EndIf}
        ; How many folders above $INSTDIR this run made, for the uninstaller.
        WriteINIStr "$PLUGINSDIR\${MANIFEST}" "folders" "." "created"
        StrCpy $1 $INSTDIR
        StrCpy $2 0
        ${DoUntil} $1 == $TopCreated
            ${GetParent} $1 $1
            IntOp $2 $2 + 1
        ${Loop}
        WriteINIStr "$PLUGINSDIR\${MANIFEST}" "folders" "parents" $2
    ${ElseIf} $OldManifest != ""
        ReadINIStr $0 $OldManifest "folders" "."
        ${If} $0 == "created"
            WriteINIStr "$PLUGINSDIR\${MANIFEST}" "folders" "." "created"
            ReadINIStr $0 $OldManifest "folders" "parents"
            WriteINIStr "$PLUGINSDIR\${MANIFEST}" "folders" "parents" $0
        ${EndIf}
    ${EndIf}
    !insertmacro MAKE_FOLDER include "$INSTDIR\include"
    !insertmacro MAKE_FOLDER examples "$INSTDIR\examples"
    ${If} ${RunningX64}
        !insertmacro MAKE_FOLDER x64 "$INSTDIR\x64"
        !insertmacro MAKE_FOLDER "x64\examples" "$INSTDIR\x64\examples"
    ${EndIf}
    !insertmacro FOR_EACH_PRODUCT_FILE PREPARE_FILE
    !insertmacro FOR_EACH_PRODUCT_FILE RECORD_FILE
    FlushINI "$PLUGINSDIR\${MANIFEST}"

    DetailPrint "Copying the files into $INSTDIR"
    !insertmacro FOR_EACH_PRODUCT_FILE STAGE_FILE
    !insertmacro FOR_EACH_PRODUCT_FILE SWAP_FILE

    Call SaveRegistry
    Push 2
    Call SetStage
    DetailPrint "Registering $INSTDIR\glintfx.dll"
    ClearErrors
    RegDLL "$INSTDIR\glintfx.dll"
    ${If} ${Errors}
        !insertmacro FAIL 5 "glintfx.dll could not be registered (DllRegisterServer failed)."
    ${EndIf}
    ; Success means COM finds the installed module, not just that the call said so.
    ReadRegStr $0 HKCR "${CLASS_KEY}\InprocServer32" ""
    System::Call 'kernel32::GetLongPathNameW(w r0, w .r1, i ${NSIS_MAX_STRLEN}) i .r2'
    System::Call 'kernel32::GetLongPathNameW(w "$INSTDIR\glintfx.dll", w .r3, i ${NSIS_MAX_STRLEN}) i .r4'
    ${If} $2 == 0
    ${OrIf} $4 == 0
    ${OrIf} $1 != $3
        !insertmacro FAIL 5 "The class is not registered to $INSTDIR\glintfx.dll (found '$0')."
    ${EndIf}
    ${If} ${RunningX64}
        ; This 32-bit process cannot load the x64 server: the 64-bit regsvr32
        ; does, and writes the 64-bit view.
        DetailPrint "Registering $INSTDIR\x64\glintfx.dll"
        ${DisableX64FSRedirection}
        ClearErrors
        ExecWait '"$SYSDIR\regsvr32.exe" /s "$INSTDIR\x64\glintfx.dll"' $0
        ${EnableX64FSRedirection}
        ${If} ${Errors}
        ${OrIf} $0 != 0
            !insertmacro FAIL 5 "x64\glintfx.dll could not be registered (regsvr32 returned $0)."
        ${EndIf}
        SetRegView 64
        ReadRegStr $0 HKCR "${CLASS_KEY}\InprocServer32" ""
        SetRegView default
        System::Call 'kernel32::GetLongPathNameW(w r0, w .r1, i ${NSIS_MAX_STRLEN}) i .r2'
        System::Call 'kernel32::GetLongPathNameW(w "$INSTDIR\x64\glintfx.dll", w .r3, i ${NSIS_MAX_STRLEN}) i .r4'
        ${If} $2 == 0
        ${OrIf} $4 == 0
        ${OrIf} $1 != $3
            !insertmacro FAIL 5 "The 64-bit class is not registered to $INSTDIR\x64\glintfx.dll (found '$0')."
        ${EndIf}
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
    ${If} ${RunningX64}
        SetRegView 64
        ClearErrors
        WriteRegStr HKLM "${PRODUCT_KEY}" "InstallPath" "$INSTDIR"
        WriteRegStr HKLM "${PRODUCT_KEY}" "Version" "${VERSION}"
        SetRegView default
        ${If} ${Errors}
            !insertmacro FAIL 6 "Cannot write the product key HKLM\${PRODUCT_KEY} in the 64-bit view."
        ${EndIf}
    ${EndIf}

    !insertmacro FOR_EACH_PRODUCT_FILE COMMIT_FILE
    StrCpy $Stage 0
    Call RemoveJournal
    Call TakeOverOlderVersions
    DetailPrint "Installed and registered."
    Push 0
    Call SetResult
SectionEnd
