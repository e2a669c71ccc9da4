#!/bin/sh
# Run by makensis while it builds the installer: writes an include with the
# macro that records, in the installed folder, every file and folder the
# installer puts there (folders deepest first), so that the next update and
# the uninstaller remove exactly those and nothing of the user's.
#   lista-instalados.sh ORIGEN INCLUDE
set -eu
origen=$1
salida=$2
[ -d "$origen" ] || { echo "lista-instalados: no existe la carpeta $origen" >&2; exit 1; }
NL='
'
linea() {
  case "$2" in
    *'"'*|*"$NL"*) echo "lista-instalados: nombre no admitido: $2" >&2; exit 1 ;;
  esac
  r=$(printf '%s' "$2" | sed -e 's/\$/$$/g' -e 's|/|\\|g')
  printf '  FileWriteUTF16LE ${MANEJADOR} "%s %s$\\r$\\n"\n' "$1" "$r"
}
{
  echo '!macro ESCRIBIR_INSTALADOS MANEJADOR'
  (cd "$origen" && find . -mindepth 1 ! -type d -printf '%P\n' | LC_ALL=C sort) | while IFS= read -r f; do linea F "$f"; done
  (cd "$origen" && find . -mindepth 1 -type d -printf '%P\n' | LC_ALL=C sort -r) | while IFS= read -r d; do linea D "$d"; done
  echo '!macroend'
} > "$salida"
