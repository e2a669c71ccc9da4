'use strict';
// Núcleo: servidor local en el puerto 3210 (páginas de widgets, motor de
// sonidos y, más adelante, atajos y arcade). Al leer "apagarTodo" en la
// entrada estándar apaga los tres servicios.

const path = require('path');
const readline = require('readline');
const { crearServidor } = require('./comun/http');
const { log, vidaDelServicio, leerRegistros, ejecutaScript, sigueVivo } = require('./comun/proceso');

const PUERTO = 3210;
const RAIZ = path.join(__dirname, 'web', 'nucleo');
const OTROS_SERVICIOS = ['gestorPerfiles', 'replicadorRemoto'];
// Lo que se espera a que los otros terminen por las buenas antes de matarlos;
// el lanzador espera bastante más a que se cierre el puerto.
const ESPERA_OTROS_MS = 3000;
const PAUSA_MS = 50;

const servidor = crearServidor({ puerto: PUERTO, raiz: RAIZ });
// Rutas dinámicas: servidor.agregar('GET', '/widgets/...', (req, res, url) => ...).
// Las páginas de web/nucleo se sirven solas con su misma ruta.

const vida = vidaDelServicio('nucleo', () => servidor.cerrar());

const esperar = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Sólo se señalan pids cuyo proceso ejecuta de verdad el script registrado.
function otrosEnMarcha() {
  return leerRegistros().filter((r) =>
    r.pid !== process.pid &&
    OTROS_SERVICIOS.includes(r.nombre) &&
    path.basename(r.script) === `${r.nombre}.js` &&
    ejecutaScript(r.pid, r.script));
}

function senalar(pid, senal) {
  try {
    process.kill(pid, senal);
  } catch (_) { /* ya terminó */ }
}

let apagando = false;

async function apagarTodo() {
  if (apagando) return;
  apagando = true;
  log('Se recibió apagarTodo: se apagan los servicios.');
  const otros = otrosEnMarcha();
  for (const r of otros) senalar(r.pid, 'SIGTERM');
  const limite = Date.now() + ESPERA_OTROS_MS;
  while (otros.some((r) => sigueVivo(r.pid)) && Date.now() < limite) await esperar(PAUSA_MS);
  for (const r of otros) {
    if (sigueVivo(r.pid) && ejecutaScript(r.pid, r.script)) {
      log(`${r.nombre} (pid ${r.pid}) no terminó a tiempo; se lo mata.`);
      senalar(r.pid, 'SIGKILL');
    }
  }
  await vida.terminar(0);
}

readline.createInterface({ input: process.stdin }).on('line', (linea) => {
  if (linea.trim() === 'apagarTodo') apagarTodo();
});

servidor.escuchar().then(
  (direcciones) => {
    vida.registrar();
    log(`Núcleo escuchando en ${direcciones.join(' y ')}`);
  },
  (e) => {
    log(`No se pudo escuchar en 127.0.0.1:${PUERTO}: ${e.message}`);
    vida.terminar(1);
  });
