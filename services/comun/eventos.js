'use strict';
// Canal de eventos del servidor hacia las páginas (text/event-stream): cada
// página deja una conexión abierta y cada aviso va a todas. Al cerrar se
// terminan esas respuestas, para que no retengan el servidor.

// Sin nada que mandar, un comentario de vez en cuando delata conexiones
// muertas y evita que algo en el medio las dé por abandonadas.
const LATIDO_MS = 15000;
// EventSource reconecta solo; tras un reinicio del servicio conviene que
// vuelva rápido.
const REINTENTO_MS = 1000;

function crearCanalEventos() {
  const clientes = new Set();
  let latido = null;
  let cerrado = false;

  function escribirATodos(texto) {
    for (const res of clientes) res.write(texto);
    return clientes.size;
  }

  function conectar(req, res) {
    if (cerrado) {
      res.writeHead(503, { 'Content-Type': 'text/plain; charset=utf-8', Connection: 'close' });
      return res.end('El servicio se está apagando.\n');
    }
    req.socket.setTimeout(0);
    req.socket.setNoDelay(true);
    res.writeHead(200, {
      'Content-Type': 'text/event-stream; charset=utf-8',
      'Cache-Control': 'no-store',
      // Terminada la respuesta no hay nada más que pedir por esta conexión.
      Connection: 'close',
    });
    res.write(`retry: ${REINTENTO_MS}\n\n`);
    clientes.add(res);
    res.on('close', () => clientes.delete(res));
    if (!latido) {
      latido = setInterval(() => escribirATodos(': latido\n\n'), LATIDO_MS);
      latido.unref();
    }
  }

  // Devuelve a cuántas conexiones se mandó.
  function emitir(valor) {
    return escribirATodos(`data: ${JSON.stringify(valor)}\n\n`);
  }

  function cerrar() {
    cerrado = true;
    clearInterval(latido);
    latido = null;
    for (const res of clientes) res.end();
    clientes.clear();
  }

  return { conectar, emitir, cerrar };
}

module.exports = { crearCanalEventos };
