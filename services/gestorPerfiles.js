'use strict';
// Gestor de perfiles: servidor local en el puerto 3211 con la página de
// ingreso de la ventana principal y la del motor de texto a voz.

const path = require('path');
const { crearServidor } = require('./comun/http');
const { log, vidaDelServicio } = require('./comun/proceso');

const PUERTO = 3211;
const RAIZ = path.join(__dirname, 'web', 'perfiles');

const servidor = crearServidor({ puerto: PUERTO, raiz: RAIZ });
// Rutas dinámicas: servidor.agregar(metodo, ruta, (req, res, url) => ...).

const vida = vidaDelServicio('gestorPerfiles', () => servidor.cerrar());

servidor.escuchar().then(
  (direcciones) => {
    vida.registrar();
    log(`Gestor de perfiles escuchando en ${direcciones.join(' y ')}`);
  },
  (e) => {
    log(`No se pudo escuchar en 127.0.0.1:${PUERTO}: ${e.message}`);
    vida.terminar(1);
  });
