; The Windows installer of Vantorel: installs for the current user only (no
; administrator rights) into %LOCALAPPDATA%\Programs\Vantorel, updates that
; installation in place, and brings its uninstaller.
;
; Built by scripts/instalador-windows:
;   makensis /DORIGEN=<folder> /DVERSION=X.Y.Z /DSALIDA=<setup.exe> /DIDENTIFICADOR=... /DEMPRESA=...
;            /DDESCRIPCION=... vantorel.nsi
; ORIGEN is the program folder as it is to be installed: Vantorel.exe, node.exe
; and the services with their pages. Paths here are relative to this folder,
; where makensis works (so not with -NOCD); ORIGEN and SALIDA are absolute.
;
; Switches of the installer:
;   (none)     the usual pages
;   /S         silent: no window at all
;   /P         passive: shows the progress, asks nothing and closes itself
;   /R         starts the installed Vantorel when it has finished (the
;              launcher applies an update with /P /R /ESPERAR=its pid)
;   /ESPERAR=N waits (up to 30 s) for process N to end before anything else
;   /D=FOLDER  another install folder (last, without quotes)
; The uninstaller (desinstalar.exe) takes /S as well.

Unicode true
Target amd64-unicode
RequestExecutionLevel user
ManifestDPIAware true
SetCompressor /SOLID /FINAL lzma
; The Node.js runtime is most of the package; a dictionary that spans much
; of it packs it about 2 % smaller than the default 8 MB, for 64 MB of memory
; while installing.
SetCompressorDictSize 64

!macro REQUERIDA NOMBRE
  !ifndef ${NOMBRE}
    !error "falta /D${NOMBRE}=..."
  !endif
!macroend
!insertmacro REQUERIDA ORIGEN
!insertmacro REQUERIDA VERSION
!insertmacro REQUERIDA SALIDA
!insertmacro REQUERIDA IDENTIFICADOR
!insertmacro REQUERIDA EMPRESA
!insertmacro REQUERIDA DESCRIPCION

!define PRODUCTO "Vantorel"
!define EJECUTABLE "Vantorel.exe"
!define CLAVE_DESINSTALAR "Software\Microsoft\Windows\CurrentVersion\Uninstall\${IDENTIFICADOR}"
!define DESINSTALADOR "desinstalar.exe"
!define LISTA "instalados.lst"
; Half-second tries while a closing launcher still holds its files.
!define INTENTOS_ARCHIVOS_LIBRES 60

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

; What ORIGEN holds, written at build time as the macro ESCRIBIR_INSTALADOS.
!tempfile LISTA_ORIGEN
!system 'sh lista-instalados.sh "${ORIGEN}" "${LISTA_ORIGEN}"' = 0
!include "${LISTA_ORIGEN}"
!delfile "${LISTA_ORIGEN}"

Name "${PRODUCTO}"
Caption "Instalación de ${PRODUCTO} ${VERSION}"
UninstallCaption "Desinstalación de ${PRODUCTO}"
BrandingText "${DESCRIPCION}"
OutFile "${SALIDA}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCTO}"
InstallDirRegKey HKCU "${CLAVE_DESINSTALAR}" "InstallLocation"
AllowSkipFiles off
ShowInstDetails hide
ShowUninstDetails hide

Var pasivo
Var reiniciar

!define MUI_ICON "../../icons/icon.ico"
!define MUI_UNICON "../../icons/icon.ico"
!define MUI_ABORTWARNING
!define MUI_ABORTWARNING_TEXT "¿Querés cancelar la instalación de ${PRODUCTO}?"

!define MUI_WELCOMEPAGE_TITLE "Instalación de ${PRODUCTO} ${VERSION}"
!define MUI_WELCOMEPAGE_TEXT "Este asistente instala ${PRODUCTO} para tu usuario de Windows; no hace falta ser administrador.$\r$\n$\r$\nSi ${PRODUCTO} está abierto, cerralo antes de seguir.$\r$\n$\r$\nTocá Siguiente para continuar."
!define MUI_PAGE_CUSTOMFUNCTION_PRE saltar_si_pasivo
!insertmacro MUI_PAGE_WELCOME
!define MUI_PAGE_HEADER_SUBTEXT "Elegí la carpeta donde instalar ${PRODUCTO}."
!define MUI_DIRECTORYPAGE_TEXT_DESTINATION "Carpeta de destino"
!define MUI_DIRECTORYPAGE_TEXT_TOP "${PRODUCTO} se va a instalar en esta carpeta. Para usar otra, tocá Examinar y elegila."
!define MUI_PAGE_CUSTOMFUNCTION_PRE saltar_si_pasivo
!insertmacro MUI_PAGE_DIRECTORY
!define MUI_PAGE_HEADER_SUBTEXT "Esperá mientras se instala ${PRODUCTO}."
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TITLE "${PRODUCTO} quedó instalado"
!define MUI_FINISHPAGE_TEXT "${PRODUCTO} ${VERSION} ya está en tu equipo. Lo encontrás en el menú Inicio.$\r$\n$\r$\nTocá Terminar para cerrar este asistente."
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Abrir ${PRODUCTO}"
!define MUI_FINISHPAGE_RUN_FUNCTION abrir_vantorel
!define MUI_PAGE_CUSTOMFUNCTION_PRE saltar_si_pasivo
!insertmacro MUI_PAGE_FINISH

!define MUI_PAGE_HEADER_SUBTEXT "Se quita ${PRODUCTO} de tu equipo."
!define MUI_UNCONFIRMPAGE_TEXT_TOP "Se va a desinstalar ${PRODUCTO} de esta carpeta. Tus datos y tus registros quedan donde están. Tocá Desinstalar para seguir."
!define MUI_UNCONFIRMPAGE_TEXT_LOCATION "Carpeta:"
!insertmacro MUI_UNPAGE_CONFIRM
!define MUI_PAGE_HEADER_SUBTEXT "Esperá mientras se desinstala ${PRODUCTO}."
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "Spanish"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_SPANISH} "ProductName" "${PRODUCTO}"
VIAddVersionKey /LANG=${LANG_SPANISH} "CompanyName" "${EMPRESA}"
VIAddVersionKey /LANG=${LANG_SPANISH} "FileDescription" "Instalación de ${PRODUCTO}"
VIAddVersionKey /LANG=${LANG_SPANISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_SPANISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_SPANISH} "LegalCopyright" "© ${EMPRESA}"

; Shared by the installer and the uninstaller (whose functions carry "un.").
!macro FUNCIONES_COMUNES P
  ; In: the path on the stack. Out: on the stack, "" when nobody holds the
  ; file open (or it does not exist), else the path. A running program keeps
  ; its executable open, so exclusive write access is refused while it lives.
  Function ${P}archivo_ocupado
    Exch $0
    Push $1
    Push $2
    System::Call 'kernel32::CreateFileW(w r0, i 0x40000000, i 0, p 0, i 3, i 0x80, p 0) p .r1 ?e'
    Pop $2
    ${If} $1 P<> -1
      System::Call 'kernel32::CloseHandle(p r1)'
      StrCpy $0 ""
    ${ElseIf} $2 = 2
    ${OrIf} $2 = 3
      StrCpy $0 ""
    ${EndIf}
    Pop $2
    Pop $1
    Exch $0
  FunctionEnd

  ; Waits, a bounded time, until neither the launcher nor its Node.js runtime
  ; in $INSTDIR is in use. Out: $0 empty, or the name of the file still held.
  Function ${P}esperar_archivos_libres
    Push $1
    StrCpy $1 0
    ${Do}
      Push "$INSTDIR\${EJECUTABLE}"
      Call ${P}archivo_ocupado
      Pop $0
      ${If} $0 == ""
        Push "$INSTDIR\node.exe"
        Call ${P}archivo_ocupado
        Pop $0
      ${EndIf}
      ${If} $0 == ""
        ${ExitDo}
      ${EndIf}
      ${If} $1 = 0
        DetailPrint "Esperando que ${PRODUCTO} termine de cerrarse..."
      ${EndIf}
      IntOp $1 $1 + 1
      ${If} $1 >= ${INTENTOS_ARCHIVOS_LIBRES}
        ${GetFileName} $0 $0
        ${ExitDo}
      ${EndIf}
      Sleep 500
    ${Loop}
    Pop $1
  FunctionEnd

  ; Removes what the previous installation listed in $INSTDIR: its files,
  ; then its folders that are left empty.
  Function ${P}quitar_instalados
    Push $0
    Push $1
    Push $2
    Push $3
    ClearErrors
    FileOpen $0 "$INSTDIR\${LISTA}" r
    ${IfNot} ${Errors}
      ${Do}
        ClearErrors
        FileReadUTF16LE $0 $1
        ${If} ${Errors}
          ${ExitDo}
        ${EndIf}
        ${Do}
          StrCpy $2 $1 1 -1
          ${If} $2 == "$\r"
          ${OrIf} $2 == "$\n"
            StrCpy $1 $1 -1
          ${Else}
            ${ExitDo}
          ${EndIf}
        ${Loop}
        StrCpy $2 $1 2
        StrCpy $3 $1 "" 2
        ${If} $3 == ""
          ${Continue}
        ${EndIf}
        ${If} $2 == "F "
          Delete "$INSTDIR\$3"
        ${ElseIf} $2 == "D "
          RMDir "$INSTDIR\$3"
        ${EndIf}
      ${Loop}
      FileClose $0
    ${EndIf}
    Pop $3
    Pop $2
    Pop $1
    Pop $0
  FunctionEnd
!macroend
!insertmacro FUNCIONES_COMUNES ""
!insertmacro FUNCIONES_COMUNES "un."

Function .onInit
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/P" $R1
  ${IfNot} ${Errors}
    StrCpy $pasivo 1
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/R" $R1
  ${IfNot} ${Errors}
    StrCpy $reiniciar 1
  ${EndIf}
  ; The launcher that started this update ends right after: wait for it (at
  ; most 30 s; the files' own check comes after).
  ClearErrors
  ${GetOptions} $R0 "/ESPERAR=" $R1
  ${IfNot} ${Errors}
    ; SYNCHRONIZE
    System::Call 'kernel32::OpenProcess(i 0x00100000, i 0, i R1) p .R2'
    ${If} $R2 P<> 0
      System::Call 'kernel32::WaitForSingleObject(p R2, i 30000) i .R3'
      System::Call 'kernel32::CloseHandle(p R2)'
    ${EndIf}
  ${EndIf}
  ; One installer at a time for this user.
  System::Call 'kernel32::CreateMutexW(p 0, i 1, w "Local\VantorelInstalacion") p .r1 ?e'
  Pop $R2
  ${If} $R2 = 183
    MessageBox MB_OK|MB_ICONEXCLAMATION "Ya se está instalando ${PRODUCTO}. Esperá a que termine esa instalación." /SD IDOK
    SetErrorLevel 1
    Abort
  ${EndIf}
FunctionEnd

Function saltar_si_pasivo
  ${If} $pasivo == 1
    Abort
  ${EndIf}
FunctionEnd

; The installed program, as the user that ran the installer, in its own folder.
Function abrir_vantorel
  SetOutPath "$INSTDIR"
  Exec '"$INSTDIR\${EJECUTABLE}"'
FunctionEnd

Section "${PRODUCTO}" SeccionPrograma
  SectionIn RO
  SetOutPath "$INSTDIR"
  ${Do}
    Call esperar_archivos_libres
    ${If} $0 == ""
      ${ExitDo}
    ${EndIf}
    DetailPrint "$0 sigue en uso; no se puede reemplazar."
    ${If} ${Cmd} `MessageBox MB_RETRYCANCEL|MB_ICONSTOP "No se puede instalar ${PRODUCTO} porque $0 sigue en uso.$\r$\n$\r$\nCerrá ${PRODUCTO} (también desde su ícono junto al reloj) y tocá Reintentar." /SD IDCANCEL IDRETRY`
      ${Continue}
    ${EndIf}
    SetErrorLevel 3
    Abort "La instalación se canceló: $0 sigue en uso."
  ${Loop}

  ; What the previous version installed goes first, so that nothing it had
  ; and this one dropped stays behind.
  Call quitar_instalados
  SetOutPath "$INSTDIR"
  File /r "${ORIGEN}/*"
  FileOpen $0 "$INSTDIR\${LISTA}" w
  !insertmacro ESCRIBIR_INSTALADOS $0
  FileClose $0

  WriteUninstaller "$INSTDIR\${DESINSTALADOR}"
  CreateShortcut "$SMPROGRAMS\${PRODUCTO}.lnk" "$INSTDIR\${EJECUTABLE}" "" "$INSTDIR\${EJECUTABLE}" 0 SW_SHOWNORMAL "" "${DESCRIPCION}"

  WriteRegStr HKCU "${CLAVE_DESINSTALAR}" "DisplayName" "${PRODUCTO}"
  WriteRegStr HKCU "${CLAVE_DESINSTALAR}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${CLAVE_DESINSTALAR}" "Publisher" "${EMPRESA}"
  WriteRegStr HKCU "${CLAVE_DESINSTALAR}" "DisplayIcon" "$INSTDIR\${EJECUTABLE},0"
  WriteRegStr HKCU "${CLAVE_DESINSTALAR}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${CLAVE_DESINSTALAR}" "UninstallString" '"$INSTDIR\${DESINSTALADOR}"'
  WriteRegStr HKCU "${CLAVE_DESINSTALAR}" "QuietUninstallString" '"$INSTDIR\${DESINSTALADOR}" /S'
  WriteRegDWORD HKCU "${CLAVE_DESINSTALAR}" "NoModify" 1
  WriteRegDWORD HKCU "${CLAVE_DESINSTALAR}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKCU "${CLAVE_DESINSTALAR}" "EstimatedSize" $0
SectionEnd

Function .onInstSuccess
  ${If} $reiniciar == 1
    Call abrir_vantorel
  ${EndIf}
FunctionEnd

Section "Uninstall"
  ${Do}
    Call un.esperar_archivos_libres
    ${If} $0 == ""
      ${ExitDo}
    ${EndIf}
    ${If} ${Cmd} `MessageBox MB_RETRYCANCEL|MB_ICONSTOP "No se puede desinstalar ${PRODUCTO} porque $0 sigue en uso.$\r$\n$\r$\nCerrá ${PRODUCTO} (también desde su ícono junto al reloj) y tocá Reintentar." /SD IDCANCEL IDRETRY`
      ${Continue}
    ${EndIf}
    SetErrorLevel 3
    Abort "La desinstalación se canceló: $0 sigue en uso."
  ${Loop}
  ; Only what the installer put there: the user's data and logs live in
  ; other folders and stay.
  Call un.quitar_instalados
  Delete "$INSTDIR\${LISTA}"
  Delete "$INSTDIR\${DESINSTALADOR}"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCTO}.lnk"
  DeleteRegKey HKCU "${CLAVE_DESINSTALAR}"
SectionEnd
