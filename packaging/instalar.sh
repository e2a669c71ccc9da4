#!/bin/sh
# Installer of @NOMBRE_PAQUETE@ @VERSION@ (@DESCRIPCION@), by @AUTOR@.
# Installs Vantorel for the current user, never as root:
#   program folder  ~/.local/lib/vantorel (or --destino DIR)
#   link            ~/.local/bin/Vantorel
#   menu entry      $XDG_DATA_HOME/applications/vantorel.desktop
#   icons           $XDG_DATA_HOME/icons/hicolor/*/apps/vantorel.*
# All or nothing: every new file is first written beside its final name
# (NAME.nuevo); only when all are written are they renamed into place. On any
# failure what was written goes and the old installation stays as it was.
#
# Options: --pasivo (asks nothing, prints progress), --destino DIR,
#          --desinstalar (removes all of the above, never the user's data),
#          --reiniciar (starts the installed launcher when done, old or new),
#          --esperar-pid PID (the launcher that must be gone before the swap).
set -u
umask 022
VERSION='@VERSION@'
NOMBRE='@NOMBRE_PAQUETE@'
ESPERA_MAXIMA=60   # seconds for the old launcher to end

PASIVO=0 DESINSTALAR=0 REINICIAR=0 PID_VIEJO= DESTINO=
while [ $# -gt 0 ]; do
  case "$1" in
    --pasivo) PASIVO=1; shift ;;
    --desinstalar) DESINSTALAR=1; shift ;;
    --reiniciar) REINICIAR=1; shift ;;
    --esperar-pid) [ $# -ge 2 ] || { echo "instalador: falta el valor de $1" >&2; exit 2; }; PID_VIEJO=$2; shift 2 ;;
    --destino) [ $# -ge 2 ] || { echo "instalador: falta el valor de $1" >&2; exit 2; }; DESTINO=$2; shift 2 ;;
    *) echo "instalador: opción desconocida: $1" >&2; exit 2 ;;
  esac
done
case "${HOME:-}" in /*) ;; *) echo "instalador: HOME no tiene una ruta absoluta" >&2; exit 2 ;; esac
[ "$(id -u)" != 0 ] || [ "$PASIVO" = 1 ] || echo "Aviso: como root, esto vale solo para el usuario root." >&2
# A variable of the XDG rules counts only when it holds an absolute path.
case "${XDG_DATA_HOME:-}" in /*) COMPARTIDO=$XDG_DATA_HOME ;; *) COMPARTIDO=$HOME/.local/share ;; esac
DESTINO=${DESTINO:-$HOME/.local/lib/vantorel}
case "$DESTINO" in /*) ;; *) DESTINO=$(pwd)/$DESTINO ;; esac
DESTINO=${DESTINO%/}
ENLACE=$HOME/.local/bin/Vantorel
ENTRADA=$COMPARTIDO/applications/vantorel.desktop
ICONOS=$COMPARTIDO/icons
PAQUETE=$(cd "$(dirname "$0")" && pwd)

preguntar() {
  [ "$PASIVO" = 0 ] && [ -t 0 ] || return 0
  printf '%s [s/N] ' "$1"
  read -r respuesta || respuesta=
  case "$respuesta" in s|S|si|sí|Si|Sí|SI|SÍ) ;; *) echo "Cancelado."; exit 1 ;; esac
}

# Alive and not a zombie: an ended process that nobody reaped yet is gone.
vivo() {
  [ -r "/proc/$1/stat" ] || return 1
  estado=$(sed 's/.*) \(.\).*/\1/' "/proc/$1/stat" 2>/dev/null) || return 1
  [ -n "$estado" ] && [ "$estado" != Z ] && [ "$estado" != X ]
}

esperar_lanzador_viejo() {
  [ -n "$PID_VIEJO" ] || return 0
  n=0
  while vivo "$PID_VIEJO"; do
    if [ "$n" -ge $((ESPERA_MAXIMA * 10)) ]; then
      echo "Aviso: el lanzador viejo (pid $PID_VIEJO) sigue corriendo después de ${ESPERA_MAXIMA} s." >&2
      return 0
    fi
    sleep 0.1
    n=$((n + 1))
  done
  PID_VIEJO=
}

# Starts the installed launcher in a session of its own, detached from this one.
reiniciar() {
  [ "$REINICIAR" = 1 ] || return 0
  REINICIAR=0
  esperar_lanzador_viejo
  if [ ! -x "$DESTINO/Vantorel" ]; then
    echo "No hay un Vantorel en $DESTINO para volver a abrir." >&2
    return 0
  fi
  echo "Abriendo $DESTINO/Vantorel"
  (cd "$HOME" 2>/dev/null || cd /; exec setsid -f "$DESTINO/Vantorel" </dev/null >/dev/null 2>&1)
}

# The package itself, when the launcher wrote it into its private folder.
limpiar_paquete() {
  case "${ARCHIVE_DIR:-}" in
    */vantorel-actualizacion-*) rm -f "$ARCHIVE_DIR/instalador.run"; rmdir "$ARCHIVE_DIR" 2>/dev/null ;;
  esac
  return 0
}

# ---------------------------------------------------------------------------
if [ "$DESINSTALAR" = 1 ]; then
  if [ -e "$DESTINO" ] && [ ! -f "$DESTINO/Vantorel" ]; then
    echo "instalador: $DESTINO no parece una instalación de Vantorel; no se toca." >&2
    exit 1
  fi
  preguntar "¿Quitar Vantorel de $DESTINO? Tus datos en $COMPARTIDO/dev.quillora.tolvexar se quedan."
  echo "Quitando Vantorel de $DESTINO"
  fallo=0
  rm -rf "$DESTINO" || fallo=1
  if [ -L "$ENLACE" ] && [ "$(readlink "$ENLACE")" = "$DESTINO/Vantorel" ]; then rm -f "$ENLACE" || fallo=1; fi
  rm -f "$ENTRADA" || fallo=1
  for t in 32x32 128x128 256x256; do rm -f "$ICONOS/hicolor/$t/apps/vantorel.png" || fallo=1; done
  rm -f "$ICONOS/hicolor/scalable/apps/vantorel.svg" || fallo=1
  [ "$fallo" = 0 ] || { echo "instalador: no se pudo quitar todo" >&2; exit 1; }
  echo "Vantorel quedó desinstalado. Tus datos siguen en $COMPARTIDO/dev.quillora.tolvexar."
  exit 0
fi

# ---------------------------------------------------------------------------
preguntar "¿Instalar Vantorel $VERSION ($NOMBRE) en $DESTINO?"
TRABAJO=$(mktemp -d "${TMPDIR:-/tmp}/vantorel-instalador-XXXXXX") || { echo "instalador: sin carpeta temporal" >&2; exit 1; }
PLAN=$TRABAJO/plan            # origin TAB destination, one file a line
ESCRITOS=$TRABAJO/escritos    # every NAME.nuevo written
CREADAS=$TRABAJO/creadas      # folders this run created
HECHOS=$TRABAJO/hechos        # destinations already renamed into place
: > "$ESCRITOS"; : > "$CREADAS"; : > "$HECHOS"
TAB=$(printf '\t')

# Everything this run wrote goes; the old files were never touched.
deshacer() {
  while IFS= read -r f; do rm -f "$f"; done < "$ESCRITOS"
  sort -r "$CREADAS" | while IFS= read -r d; do rmdir "$d" 2>/dev/null; done
}

fallar() {
  echo "instalador: $1" >&2
  deshacer
  echo "La instalación de Vantorel $VERSION no se hizo; la instalación anterior quedó como estaba." >&2
  reiniciar
  rm -rf "$TRABAJO"
  limpiar_paquete
  exit 1
}
interrumpido() {
  echo "instalador: interrumpido" >&2
  [ "$RENOMBRANDO" = 0 ] || volver_atras
  deshacer
  rm -rf "$TRABAJO"
  exit 1
}
RENOMBRANDO=0
trap interrumpido HUP INT TERM

crear_carpeta() {
  [ -d "$1" ] && return 0
  crear_carpeta "$(dirname "$1")" || return 1
  mkdir "$1" 2>/dev/null || [ -d "$1" ] || { echo "instalador: no se pudo crear la carpeta $1" >&2; return 1; }
  echo "$1" >> "$CREADAS"
}

# The plan: the program folder, the link, the menu entry and the icons.
(cd "$PAQUETE/archivos" && find . ! -type d | sort) | while IFS= read -r f; do
  printf '%s\t%s\n' "$PAQUETE/archivos/${f#./}" "$DESTINO/${f#./}"
done > "$PLAN"
(cd "$PAQUETE/escritorio/icons" && find . ! -type d | sort) | while IFS= read -r f; do
  printf '%s\t%s\n' "$PAQUETE/escritorio/icons/${f#./}" "$ICONOS/${f#./}"
done >> "$PLAN"
printf '%s\t%s\n' "@entrada" "$ENTRADA" "@enlace" "$ENLACE" >> "$PLAN"
TOTAL=$(wc -l < "$PLAN")
echo "== $(date '+%Y-%m-%d %H:%M:%S') instalando Vantorel $VERSION ($NOMBRE) en $DESTINO"

# Desktop Exec: quoted, with the characters the format reserves escaped.
exec_de() { printf '"%s"' "$(printf '%s' "$1" | sed -e 's/[\\"`$]/\\\\&/g' -e 's/%/%%/g')"; }

# 1. Every file beside its final name: the slow part, the one that can fail.
N=0
while IFS="$TAB" read -r origen destino; do
  N=$((N + 1))
  if [ -d "$destino" ] && [ ! -L "$destino" ]; then
    fallar "$destino es una carpeta; no se puede reemplazar por un archivo"
  fi
  crear_carpeta "$(dirname "$destino")" || fallar "no se pudo crear la carpeta de $destino"
  nuevo=$destino.nuevo
  echo "$nuevo" >> "$ESCRITOS"
  rm -f "$nuevo" 2>/dev/null
  case "$origen" in
    @entrada)
      { grep -v '^Exec=' "$PAQUETE/escritorio/vantorel.desktop" && echo "Exec=$(exec_de "$DESTINO/Vantorel")"; } \
        > "$nuevo" || fallar "no se pudo escribir $nuevo"
      chmod 0644 "$nuevo" || fallar "no se pudo escribir $nuevo" ;;
    @enlace)
      ln -s "$DESTINO/Vantorel" "$nuevo" || fallar "no se pudo crear el enlace $nuevo" ;;
    *)
      cp "$origen" "$nuevo" || fallar "no se pudo escribir $nuevo"
      if [ -x "$origen" ]; then modo=0755; else modo=0644; fi
      chmod "$modo" "$nuevo" || fallar "no se pudo escribir $nuevo" ;;
  esac
  echo "[$N/$TOTAL] $destino"
done < "$PLAN"
# The whole copy reached the disk before anything is replaced.
sync -f "$DESTINO" 2>/dev/null

# 2. The launcher that started this must be gone before its files change.
esperar_lanzador_viejo

# 3. Into place: renames only. The old file stays reachable as NAME.viejo
# (a hard link, so nothing is copied) until every rename went through.
volver_atras() {
  RENOMBRANDO=0
  while IFS= read -r destino; do
    if [ -e "$destino.viejo" ] || [ -L "$destino.viejo" ]; then mv -fT "$destino.viejo" "$destino"
    else rm -f "$destino"; fi
  done < "$HECHOS"
}
RENOMBRANDO=1
while IFS="$TAB" read -r origen destino; do
  rm -f "$destino.viejo" 2>/dev/null
  if [ -e "$destino" ] || [ -L "$destino" ]; then
    echo "$destino.viejo" >> "$ESCRITOS"
    ln -P "$destino" "$destino.viejo" 2>/dev/null || mv -fT "$destino" "$destino.viejo" \
      || { volver_atras; fallar "no se pudo apartar $destino"; }
  fi
  echo "$destino" >> "$HECHOS"
  mv -fT "$destino.nuevo" "$destino" || { volver_atras; fallar "no se pudo reemplazar $destino"; }
done < "$PLAN"
trap - HUP INT TERM
while IFS="$TAB" read -r origen destino; do rm -f "$destino.viejo"; done < "$PLAN"
rm -rf "$TRABAJO"

echo "Vantorel $VERSION quedó instalado en $DESTINO"
case ":${PATH:-}:" in
  *":$HOME/.local/bin:"*) ;;
  *) [ "$REINICIAR" = 1 ] || echo "Abrilo desde el menú de aplicaciones o con $ENLACE." ;;
esac
reiniciar
limpiar_paquete
exit 0
