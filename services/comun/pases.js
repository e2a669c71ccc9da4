'use strict';
// Pases de los juegos arcade. Los entrega el gestor de perfiles (puerto 3211)
// y los acepta el núcleo (puerto 3210): los dos firman con el mismo secreto,
// que el gestor genera al arrancar y deja en la carpeta de datos sólo para
// este usuario. Así no hace falta que los procesos se hablen entre sí.
//
// Un pase son 24 bytes en base64url (32 caracteres, sin relleno):
//   4 bytes de vencimiento (segundos Unix) · 8 al azar · 12 de HMAC-SHA256.
// Vale 10 minutos y no es de un solo uso, para que recargar la ventana del
// juego no la deje en blanco.

const crypto = require('crypto');
const fs = require('fs');
const path = require('path');

const ARCHIVO_SECRETO = 'pases.secreto';
const BYTES_SECRETO = 32;
const BYTES_VENCE = 4;
const BYTES_AZAR = 8;
const BYTES_FIRMA = 12;
const BYTES_PASE = BYTES_VENCE + BYTES_AZAR + BYTES_FIRMA;
const VIGENCIA_S = 10 * 60;
const FORMA_PASE = /^[A-Za-z0-9_-]{32}$/;
// Separa esta firma de cualquier otro uso que se le dé al secreto más adelante.
const CONTEXTO_FIRMA = 'vantorel-pase-arcade\0';

function archivoSecreto() {
  const datos = process.env.TOLVEXAR_DATOS;
  return datos ? path.join(datos, ARCHIVO_SECRETO) : null;
}

// Un secreto nuevo en cada arranque del gestor: los pases de antes dejan de
// valer, cosa que no molesta porque duran minutos. Se escribe aparte con
// permisos 0600 y se renombra, así el núcleo nunca lee uno a medias.
function crearSecreto() {
  const archivo = archivoSecreto();
  if (!archivo) throw new Error('TOLVEXAR_DATOS no está definida');
  const temporal = `${archivo}.${process.pid}.tmp`;
  fs.mkdirSync(path.dirname(archivo), { recursive: true });
  try {
    fs.unlinkSync(temporal);
  } catch (_) { /* lo normal: no quedó ninguno */ }
  fs.writeFileSync(temporal, crypto.randomBytes(BYTES_SECRETO), { flag: 'wx', mode: 0o600 });
  fs.renameSync(temporal, archivo);
  return archivo;
}

// Se lee en cada uso: si el gestor se reinició, el núcleo ve enseguida el
// secreto nuevo.
function leerSecreto() {
  const archivo = archivoSecreto();
  if (!archivo) return null;
  try {
    const secreto = fs.readFileSync(archivo);
    return secreto.length === BYTES_SECRETO ? secreto : null;
  } catch (_) {
    return null;
  }
}

function firmar(secreto, cuerpo) {
  return crypto.createHmac('sha256', secreto)
    .update(CONTEXTO_FIRMA)
    .update(cuerpo)
    .digest()
    .subarray(0, BYTES_FIRMA);
}

const ahoraS = () => Math.floor(Date.now() / 1000);

// Devuelve el pase, o null si todavía no hay secreto.
function emitirPase() {
  const secreto = leerSecreto();
  if (!secreto) return null;
  const cuerpo = Buffer.alloc(BYTES_VENCE + BYTES_AZAR);
  cuerpo.writeUInt32BE(ahoraS() + VIGENCIA_S, 0);
  crypto.randomBytes(BYTES_AZAR).copy(cuerpo, BYTES_VENCE);
  return Buffer.concat([cuerpo, firmar(secreto, cuerpo)]).toString('base64url');
}

function paseValido(pase) {
  if (typeof pase !== 'string' || !FORMA_PASE.test(pase)) return false;
  const secreto = leerSecreto();
  if (!secreto) return false;
  // 32 caracteres de base64url son justo 24 bytes, sin bits de sobra.
  const bytes = Buffer.from(pase, 'base64url');
  if (bytes.length !== BYTES_PASE) return false;
  const cuerpo = bytes.subarray(0, BYTES_VENCE + BYTES_AZAR);
  if (!crypto.timingSafeEqual(firmar(secreto, cuerpo), bytes.subarray(BYTES_VENCE + BYTES_AZAR))) return false;
  return cuerpo.readUInt32BE(0) > ahoraS();
}

module.exports = { crearSecreto, emitirPase, paseValido };
