'use strict';
// Gestor de perfiles: servidor local en el puerto 3211 con la página de
// ingreso de la ventana principal y la del motor de texto a voz. También
// entrega los pases con los que esa página abre los juegos del núcleo.

const path = require('path');
const { crearServidor, responderJson, responderTexto } = require('./comun/http');
const { log, vidaDelServicio } = require('./comun/proceso');
const { crearSecreto, emitirPase } = require('./comun/pases');

const PUERTO = 3211;
const RAIZ = path.join(__dirname, 'web', 'perfiles');

const servidor = crearServidor({ puerto: PUERTO, raiz: RAIZ });
// Rutas dinámicas: servidor.agregar(metodo, ruta, (req, res, url) => ...).

// Otra página puede mandar este POST a ciegas, pero sin CORS no lee la
// respuesta: el pase sólo le llega a una página de este mismo origen.
servidor.agregar('POST', '/api/pase', (req, res) => {
  req.resume();
  const pase = emitirPase();
  if (!pase) return responderTexto(res, 503, 'Los juegos no están disponibles: no hay con qué firmar los pases.');
  responderJson(res, 200, { pase });
});

const vida = vidaDelServicio('gestorPerfiles', () => servidor.cerrar());

try {
  log(`Secreto de los pases de juego en ${crearSecreto()}.`);
} catch (e) {
  log(`No se pudo crear el secreto de los pases de juego (${e.message}): los juegos no van a abrir.`);
}

servidor.escuchar().then(
  (direcciones) => {
    vida.registrar();
    log(`Gestor de perfiles escuchando en ${direcciones.join(' y ')}`);
  },
  (e) => {
    log(`No se pudo escuchar en 127.0.0.1:${PUERTO}: ${e.message}`);
    vida.terminar(1);
  });
