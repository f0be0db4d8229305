; The Windows installer: per user, without administrator rights, into
; %LOCALAPPDATA%\Programs\Net Vantrel, with a Start-menu shortcut, a Startup shortcut (on unless
; the user turns it off) and an entry in the user's list of installed apps. /S installs and
; uninstalls silently. Made by scripts/package-windows.sh (nsis_make in scripts/lib/windows.sh):
;
;   makensis -DVERSION=X.Y.Z -DSTAGE=DIR -DFILES=LIST -DICON=ICO -DCOPYRIGHT=TEXT -DOUTFILE=EXE
;
; STAGE: the installed folder to pack (cmake --install of the Windows build); LIST: an include
; file that removes exactly the files and folders of STAGE from $INSTDIR, so that uninstalling
; never touches anything else that may have been put there.

Unicode true
Target amd64-unicode
RequestExecutionLevel user
ManifestDPIAware true
SetCompressor /SOLID lzma

!define NAME "Net Vantrel"
!define PUBLISHER "Net Vantrel developers"
!define EXE "net-vantrel.exe"
!define SHORTCUT "${NAME}.lnk"
!define UNINSTALLER "uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${NAME}"

Name "${NAME}"
BrandingText "${NAME} ${VERSION}"
OutFile "${OUTFILE}"
; An earlier version is upgraded where it is.
InstallDir "$LOCALAPPDATA\Programs\${NAME}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"

!include MUI2.nsh
!include LogicLib.nsh
!include Sections.nsh
!include WinMessages.nsh

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_COMPONENTSPAGE_TEXT_TOP "Net Vantrel shows how fast this computer downloads and uploads, in a small strip above your windows. Choose whether it starts when you sign in."
!insertmacro MUI_PAGE_COMPONENTS
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipFolderOnUpgrade
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE}"
!define MUI_FINISHPAGE_RUN_TEXT "Start ${NAME} now"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${NAME}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "Copyright (c) ${COPYRIGHT}. MIT License."
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${NAME} Setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"

Var earlier   ; the folder of an installed earlier version, or empty
Var ended     ; 1 once a running gauge was ended to replace its files

; OpenGauge: $R3 = a handle (SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION)
; to process $R2 where it runs $R0\net-vantrel.exe, else 0. Only DIR's own gauge: another program's
; window may carry the same title (Explorer's, on that folder). Uses $R4.
!macro OpenGauge
    System::Call 'kernel32::OpenProcess(i 0x00101001, i 0, i R2) p .R3'
    ${If} $R3 P<> 0
        System::Call 'kernel32::QueryFullProcessImageNameW(p R3, i 0, w .R4, *i ${NSIS_MAX_STRLEN}) i .R2'
        ${If} $R2 = 0
        ${OrIf} $R4 != "$R0\${EXE}"
            System::Call 'kernel32::CloseHandle(p R3)'
            StrCpy $R3 0
        ${EndIf}
    ${EndIf}
!macroend

; EndGauge DIR: ends every gauge running from DIR: asked to close as its window's close button
; would, then, whatever has not ended within 5 s made to. The processes are found as processes,
; not through their windows: a gauge that is still starting has no window yet, and may take over
; from the one that ends. Looks again until none is left (a few rounds at most). Sets $ended.
!macro EndGaugeFunction prefix
Function ${prefix}EndGauge
    Exch $R0
    Push $R1
    Push $R2
    Push $R3
    Push $R4
    Push $R5
    Push $R6
    Push $R7
    Push $R8
    Push $R9
    StrCpy $R9 0
    ${Do}
        StrCpy $R1 0
        ${Do}
            FindWindow $R1 "" "${NAME}" 0 $R1
            ${If} $R1 = 0
                ${Break}
            ${EndIf}
            System::Call 'user32::GetWindowThreadProcessId(p R1, *i .R2)'
            !insertmacro OpenGauge
            ${If} $R3 P<> 0
                SendMessage $R1 ${WM_CLOSE} 0 0 /TIMEOUT=2000
                System::Call 'kernel32::CloseHandle(p R3)'
                ; Ended here: it may be gone before the processes are looked at.
                StrCpy $ended 1
            ${EndIf}
        ${Loop}

        StrCpy $R8 0 ; whether a gauge was found this round
        System::Alloc 65536
        Pop $R5
        System::Call 'kernel32::K32EnumProcesses(p R5, i 65536, *i .R6) i .R7'
        ${If} $R7 <> 0
            IntOp $R6 $R6 / 4
            StrCpy $R7 0
            ${While} $R7 < $R6
                IntPtrOp $R1 $R7 * 4
                IntPtrOp $R1 $R5 + $R1
                System::Call '*$R1(i .R2)'
                !insertmacro OpenGauge
                ${If} $R3 P<> 0
                    StrCpy $R8 1
                    System::Call 'kernel32::WaitForSingleObject(p R3, i 5000) i .R2'
                    ${If} $R2 <> 0
                        System::Call 'kernel32::TerminateProcess(p R3, i 1)'
                        System::Call 'kernel32::WaitForSingleObject(p R3, i 5000)'
                    ${EndIf}
                    System::Call 'kernel32::CloseHandle(p R3)'
                    StrCpy $ended 1
                ${EndIf}
                IntOp $R7 $R7 + 1
            ${EndWhile}
        ${EndIf}
        System::Free $R5

        IntOp $R9 $R9 + 1
        ${If} $R8 = 0
        ${OrIf} $R9 >= 3
            ${Break}
        ${EndIf}
    ${Loop}
    Pop $R9
    Pop $R8
    Pop $R7
    Pop $R6
    Pop $R5
    Pop $R4
    Pop $R3
    Pop $R2
    Pop $R1
    Pop $R0
FunctionEnd
!macroend
!insertmacro EndGaugeFunction ""
!insertmacro EndGaugeFunction "un."

Section "${NAME}" Program
    SectionIn RO
    Push $INSTDIR
    Call EndGauge
    ; The earlier version's own uninstaller removes its files, shortcuts and entry, where they
    ; were: files this version no longer has do not linger.
    ${If} $earlier != ""
        Push $earlier
        Call EndGauge
        ExecWait '"$earlier\${UNINSTALLER}" /S _?=$earlier'
        Delete "$earlier\${UNINSTALLER}"
        RMDir "$earlier"
    ${EndIf}

    SetOutPath "$INSTDIR"
    File /r "${STAGE}/*"
    WriteUninstaller "$INSTDIR\${UNINSTALLER}"
    CreateShortcut "$SMPROGRAMS\${SHORTCUT}" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0 \
        SW_SHOWNORMAL "" "Network throughput gauge"

    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${NAME}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE},0"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
    SectionGetSize ${Program} $0
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Start ${NAME} when I sign in" StartAtSignIn
    CreateShortcut "$SMSTARTUP\${SHORTCUT}" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0 \
        SW_SHOWNORMAL "" "Network throughput gauge"
SectionEnd

; A gauge that was ended to be replaced comes back, the new version.
Section "-Restart"
    ${If} $ended == 1
        Exec '"$INSTDIR\${EXE}"'
    ${EndIf}
SectionEnd

Function .onInit
    ReadRegStr $earlier HKCU "${UNINSTALL_KEY}" "InstallLocation"
    ${IfNot} ${FileExists} "$earlier\${UNINSTALLER}"
        StrCpy $earlier ""
    ${EndIf}
    ; An upgrade keeps the user's choice: the Startup shortcut is there or not.
    ${If} $earlier != ""
    ${AndIfNot} ${FileExists} "$SMSTARTUP\${SHORTCUT}"
        !insertmacro UnselectSection ${StartAtSignIn}
    ${EndIf}
FunctionEnd

Function SkipFolderOnUpgrade
    ${If} $earlier != ""
        Abort
    ${EndIf}
FunctionEnd

Section "Uninstall"
    StrCpy $ended 0
    Push $INSTDIR
    Call un.EndGauge
    Delete "$SMPROGRAMS\${SHORTCUT}"
    Delete "$SMSTARTUP\${SHORTCUT}"
    !include "${FILES}"
    Delete "$INSTDIR\${UNINSTALLER}"
    RMDir "$INSTDIR"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
