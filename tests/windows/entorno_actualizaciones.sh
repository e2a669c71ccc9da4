#!/bin/sh
# Host side of the Windows updater test, which cannot run openssl or node:
#   entorno_actualizaciones.sh levantar CARPETA SERVIDOR_JS
#     makes a CA with a certificate for localhost, another CA with one of its
#     own, a package and a manifest, and starts servidor.js twice (one
#     server per CA) on ephemeral ports of every local address; writes their
#     ports to CARPETA/puerto_{servidor,otro}, what they print to CARPETA/*.log.
#     Starts firmador.js too, which makes minisign keys and signatures on
#     the host for the tests (its port in CARPETA/puerto_firmador).
#   entorno_actualizaciones.sh bajar CARPETA
#     stops them.
set -eu
accion=$1
carpeta=$2
aqui=$(cd "$(dirname "$0")" && pwd)

bajar() {
  for f in "$carpeta"/servidor.pid "$carpeta"/otro.pid "$carpeta"/firmador.pid; do
    [ -f "$f" ] || continue
    kill "$(cat "$f")" 2>/dev/null || true
    rm -f "$f"
  done
}

if [ "$accion" = bajar ]; then
  bajar
  exit 0
fi

script=$3
bajar
rm -rf "$carpeta"
mkdir -p "$carpeta/archivos"
cd "$carpeta"

certificado() {  # NOMBRE: a CA NOMBRE-ca.pem and NOMBRE.pem/NOMBRE.key for localhost signed by it
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$1-ca.key" -out "$1-ca.pem" \
    -days 2 -subj "/CN=Vantorel CA de prueba $1" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign >/dev/null 2>&1
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$1.key" -out "$1.csr" \
    -subj /CN=localhost >/dev/null 2>&1
  printf 'subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' \
    >"$1.cnf"
  openssl x509 -req -in "$1.csr" -CA "$1-ca.pem" -CAkey "$1-ca.key" -CAcreateserial -out "$1.pem" -days 2 \
    -extfile "$1.cnf" >/dev/null 2>&1
}
certificado servidor
certificado otro

head -c 3000000 /dev/urandom >archivos/paquete.bin
printf '{"version":"9.9.9","url":"https://localhost/paquetes/paquete.bin","signature":"x"}' \
  >archivos/latest.json

levantar() {  # NOMBRE CERT HOST: servidor.js with CERT.pem on an ephemeral port of HOST
  setsid node "$script" "$carpeta/archivos" "$2.pem" "$2.key" "$3" 0 </dev/null >"$1.log" 2>&1 &
  echo $! >"$1.pid"
  esperar_puerto "$1"
}

esperar_puerto() {  # NOMBRE: waits for "puerto N" in NOMBRE.log, writes N to puerto_NOMBRE
  i=0
  until grep -q '^puerto ' "$1.log" 2>/dev/null; do
    i=$((i + 1))
    if [ $i -gt 300 ]; then
      echo "$1 no arrancó" >&2
      cat "$1.log" >&2
      exit 1
    fi
    sleep 0.1
  done
  sed -n 's/^puerto //p' "$1.log" | head -n1 >"puerto_$1"
}
levantar servidor servidor ::
levantar otro otro ::
setsid node "$aqui/firmador.js" </dev/null >firmador.log 2>&1 &
echo $! >firmador.pid
esperar_puerto firmador
