'use strict';
// Servidor HTTP mínimo para los servicios: sólo en loopback, una respuesta
// por conexión, rutas exactas registradas con `agregar`, rutas por prefijo
// con `agregarPrefijo` y, si no hay ruta, los archivos de una carpeta de
// páginas (algunos custodiados con `custodiar`).

const fs = require('fs');
const http = require('http');
const path = require('path');
const { log } = require('./proceso');

// `localhost` puede resolver a ::1, así que se escucha también ahí cuando
// la máquina tiene IPv6.
const DIRECCIONES = ['127.0.0.1', '::1'];
const SIN_IPV6 = ['EADDRNOTAVAIL', 'EAFNOSUPPORT', 'EINVAL'];

const TIPOS = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.ico': 'image/x-icon',
  '.wav': 'audio/wav',
  '.mp3': 'audio/mpeg',
  '.ogg': 'audio/ogg',
  '.txt': 'text/plain; charset=utf-8',
};

function responder(res, estado, tipo, cuerpo, soloCabeceras = false) {
  const datos = Buffer.isBuffer(cuerpo) ? cuerpo : Buffer.from(String(cuerpo), 'utf8');
  res.writeHead(estado, {
    'Content-Type': tipo,
    'Content-Length': datos.length,
    'Cache-Control': 'no-store',
    Connection: 'close',
  });
  res.end(soloCabeceras ? undefined : datos);
}

function responderTexto(res, estado, texto) {
  responder(res, estado, TIPOS['.txt'], texto + '\n');
}

function responderJson(res, estado, valor) {
  responder(res, estado, TIPOS['.json'], JSON.stringify(valor));
}

function crearServidor({ puerto, raiz }) {
  const rutas = new Map();
  const prefijos = [];
  const custodios = [];
  const servidores = [];

  function agregar(metodo, ruta, manejador) {
    rutas.set(`${metodo} ${ruta}`, manejador);
  }

  // Para rutas que no se conocen de antemano; gana el prefijo más largo.
  function agregarPrefijo(metodo, prefijo, manejador) {
    prefijos.push({ metodo, prefijo, manejador });
    prefijos.sort((a, b) => b.prefijo.length - a.prefijo.length);
  }

  // Archivos de la carpeta que se sirven sólo si `manejador(req, res, url,
  // servir)` llama a `servir()`. Se decide sobre la ruta ya decodificada y
  // normalizada, así ninguna otra forma de escribir la dirección los saltea.
  function custodiar(incluye, manejador) {
    custodios.push({ incluye, manejador });
  }

  function buscarManejador(metodo, ruta) {
    const exacto = rutas.get(`${metodo} ${ruta}`);
    if (exacto) return exacto;
    const p = prefijos.find((x) => x.metodo === metodo && ruta.startsWith(x.prefijo));
    return p ? p.manejador : null;
  }

  function fallaInterna(res, e) {
    if (res.headersSent) return res.destroy();
    responderTexto(res, 500, `Error interno: ${e.message}`);
  }

  function servirArchivo(req, res, url) {
    const ruta = url.pathname;
    let relativa;
    try {
      relativa = decodeURIComponent(ruta);
    } catch (_) {
      return responderTexto(res, 400, 'Dirección inválida.');
    }
    const archivo = path.join(raiz, relativa);
    if (relativa.includes('\0') || !archivo.startsWith(raiz + path.sep)) {
      return responderTexto(res, 404, 'No encontrado.');
    }
    const servir = () => fs.readFile(archivo, (error, datos) => {
      if (error) return responderTexto(res, 404, 'No encontrado.');
      const tipo = TIPOS[path.extname(archivo).toLowerCase()] || 'application/octet-stream';
      responder(res, 200, tipo, datos, req.method === 'HEAD');
    });
    const normalizada = path.relative(raiz, archivo).split(path.sep).join('/');
    const custodio = custodios.find((c) => c.incluye(normalizada));
    if (!custodio) return servir();
    return new Promise((resolve) => resolve(custodio.manejador(req, res, url, servir)))
      .catch((e) => fallaInterna(res, e));
  }

  function atender(req, res) {
    let url;
    try {
      if (!req.url.startsWith('/')) throw new Error('forma no admitida');
      url = new URL('http://localhost' + req.url);
    } catch (_) {
      return responderTexto(res, 400, 'Dirección inválida.');
    }
    const manejador = buscarManejador(req.method, url.pathname);
    if (manejador) {
      try {
        // Un manejador asíncrono también puede fallar después de volver.
        return Promise.resolve(manejador(req, res, url)).catch((e) => fallaInterna(res, e));
      } catch (e) {
        return fallaInterna(res, e);
      }
    }
    if (raiz && (req.method === 'GET' || req.method === 'HEAD')) {
      return servirArchivo(req, res, url);
    }
    responderTexto(res, 404, 'No encontrado.');
  }

  function escucharEn(direccion) {
    return new Promise((resolve, reject) => {
      const servidor = http.createServer(atender);
      servidor.once('error', reject);
      servidor.listen({ host: direccion, port: puerto, exclusive: true }, () => {
        servidor.off('error', reject);
        servidor.on('error', () => {});
        servidores.push(servidor);
        resolve();
      });
    });
  }

  // Resuelve con las direcciones en las que quedó escuchando; falla sólo si
  // no pudo tomar 127.0.0.1, que es la que el lanzador espera.
  async function escuchar() {
    const activas = [];
    for (const direccion of DIRECCIONES) {
      try {
        await escucharEn(direccion);
        activas.push(direccion.includes(':') ? `[${direccion}]:${puerto}` : `${direccion}:${puerto}`);
      } catch (e) {
        if (direccion === DIRECCIONES[0]) throw e;
        // Sin IPv6 es normal; otro programa en ese puerto, no.
        if (!SIN_IPV6.includes(e.code)) log(`No se pudo escuchar en [${direccion}]:${puerto}: ${e.message}`);
      }
    }
    return activas;
  }

  function cerrar() {
    return Promise.all(servidores.splice(0).map((servidor) => new Promise((resolve) => {
      servidor.close(() => resolve());
      servidor.closeAllConnections();
    })));
  }

  return { agregar, agregarPrefijo, custodiar, escuchar, cerrar };
}

module.exports = { crearServidor, responder, responderTexto, responderJson, TIPOS };
