#!/usr/bin/env bash
# scripts/release with both packages: the Windows installer made from the
# stand-in program folder of the installer tests (ORIGEN) and a Linux
# package of stand-ins, each signed, both in one manifest under their
# platform keys; the Linux-only release as before; an unknown platform.
#   release_windows_test.sh PROYECTO ORIGEN
set -euo pipefail
PROYECTO=$1
ORIGEN=$2
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
falla() { echo "FALLA: $*" >&2; exit 1; }

minisign -G -W -f -p "$T/clave.pub" -s "$T/clave.sec" >/dev/null
mkdir -p "$T/bin-linux"
printf '#!/bin/sh\necho vantorel\n' > "$T/bin-linux/Vantorel"
printf '#!/bin/sh\necho node\n' > "$T/node-linux"
chmod +x "$T/bin-linux/Vantorel" "$T/node-linux"
cp -R "$PROYECTO"/services/* "$T/bin-linux/"

"$PROYECTO/scripts/release" --clave "$T/clave.sec" --publica "$T/clave.pub" --url-base https://localhost:3443/paquetes \
  --notas "Arreglos" --version 2.3.4 --plataformas linux,windows --bin "$T/bin-linux" --node "$T/node-linux" \
  --bin-windows "$ORIGEN" --salida "$T/dist" > "$T/salida.txt" 2>&1 || { cat "$T/salida.txt"; falla "release terminó mal"; }

WIN=Vantorel-2.3.4-windows-x86_64-setup.exe
LIN=Vantorel-2.3.4-linux-x86_64.run
for f in "$WIN" "$LIN"; do
  [ -s "$T/dist/$f" ] || falla "no está $f"
  minisign -V -q -p "$T/clave.pub" -m "$T/dist/$f" -x "$T/dist/$f.minisig" || falla "la firma de $f no verifica"
done
grep -qx 'trusted comment: Vantorel 2.3.4 windows-x86_64-nsis' "$T/dist/$WIN.minisig" || falla "comentario de la firma de Windows"
[ "$(head -c2 "$T/dist/$WIN")" = MZ ] || falla "$WIN no es un programa de Windows"

# The manifest as the launcher reads it: each platform's address and the
# Base64 of its signature file.
M="$T/dist/latest.json" W="$WIN" L="$LIN" FW="$(base64 -w0 "$T/dist/$WIN.minisig")" FL="$(base64 -w0 "$T/dist/$LIN.minisig")" \
node -e '
  const e = process.env;
  const m = JSON.parse(require("fs").readFileSync(e.M, "utf8"));
  const esperado = {
    "linux-x86_64-run": { url: "https://localhost:3443/paquetes/" + e.L, signature: e.FL },
    "windows-x86_64-nsis": { url: "https://localhost:3443/paquetes/" + e.W, signature: e.FW },
  };
  const mal = [];
  if (m.version !== "2.3.4") mal.push("version " + m.version);
  if (m.notes !== "Arreglos") mal.push("notes " + m.notes);
  if (!/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/.test(m.pub_date)) mal.push("pub_date " + m.pub_date);
  if (JSON.stringify(m.platforms) !== JSON.stringify(esperado)) mal.push("platforms " + JSON.stringify(m.platforms));
  if (mal.length) { console.error(mal.join("\n")); process.exit(1); }
' || falla "latest.json"

# Without --plataformas the release stays the Linux package alone.
"$PROYECTO/scripts/release" --clave "$T/clave.sec" --publica "$T/clave.pub" --url-base https://localhost:3443/paquetes \
  --bin "$T/bin-linux" --node "$T/node-linux" --salida "$T/solo-linux" > "$T/salida.txt" 2>&1 \
  || { cat "$T/salida.txt"; falla "release sin --plataformas"; }
[ "$(ls "$T/solo-linux" | grep -c -- -windows-)" = 0 ] || falla "hizo un paquete de Windows sin pedirlo"
M="$T/solo-linux/latest.json" node -e '
  const m = JSON.parse(require("fs").readFileSync(process.env.M, "utf8"));
  if (JSON.stringify(Object.keys(m.platforms)) !== JSON.stringify(["linux-x86_64-run"])) process.exit(1);
' || falla "latest.json de Linux solo"

# An unknown platform is refused before anything is made.
if "$PROYECTO/scripts/release" --clave "$T/clave.sec" --url-base https://x/ --plataformas mac --salida "$T/nada" \
     > "$T/salida.txt" 2>&1; then falla "aceptó --plataformas mac"; fi
grep -q "plataforma desconocida: mac" "$T/salida.txt" || falla "mensaje de plataforma desconocida"
[ ! -e "$T/nada" ] || falla "hizo algo con una plataforma desconocida"
echo "1 passed, 0 failed"
