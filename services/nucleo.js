'use strict';
// Núcleo: servidor local en el puerto 3210 (páginas de widgets, motor de
// sonidos, lista de atajos de los widgets y sus rutas, y los juegos arcade,
// que sólo se abren con un pase del gestor de perfiles). Al leer
// "apagarTodo" en la entrada estándar apaga los tres servicios.

const fs = require('fs');
const path = require('path');
const readline = require('readline');
const { crearServidor, responder, responderTexto, responderJson, TIPOS } = require('./comun/http');
const { crearCanalEventos } = require('./comun/eventos');
const { log, vidaDelServicio, leerRegistros, ejecutaScript, sigueVivo } = require('./comun/proceso');
const { paseValido } = require('./comun/pases');

const PUERTO = 3210;
const RAIZ = path.join(__dirname, 'web', 'nucleo');
const OTROS_SERVICIOS = ['gestorPerfiles', 'replicadorRemoto'];
// Lo que se espera a que los otros terminen por las buenas antes de matarlos;
// el lanzador espera bastante más a que se cierre el puerto.
const ESPERA_OTROS_MS = 3000;
const PAUSA_MS = 50;

const ARCHIVO_ATAJOS = 'atajos.json';
const ATAJOS_DE_EJEMPLO = '{"atajos":[{"atajo":"Ctrl+Shift+K","ruta":"/widgets/sonido-prueba"}]}';
const PREFIJO_WIDGETS = '/widgets/';

const servidor = crearServidor({ puerto: PUERTO, raiz: RAIZ });
// Rutas dinámicas: servidor.agregar('GET', '/widgets/...', (req, res, url) => ...).
// Las páginas de web/nucleo se sirven solas con su misma ruta.

// Avisos hacia el motor de sonidos y demás páginas abiertas.
const eventos = crearCanalEventos();

const vida = vidaDelServicio('nucleo', () => {
  eventos.cerrar();
  return servidor.cerrar();
});

// --- Atajos de los widgets ---------------------------------------------------
// La lista vive en la carpeta de datos y se lee en cada pedido, así se puede
// editar con todo en marcha. El lanzador la pide cada 2 s: un archivo roto se
// avisa una sola vez, y otra cuando vuelve a estar bien.

const UTF8_ESTRICTO = new TextDecoder('utf-8', { fatal: true });
const MOTIVOS_LECTURA = {
  ENOENT: 'no existe',
  EACCES: 'no tiene permiso de lectura',
  EPERM: 'no tiene permiso de lectura',
  EISDIR: 'es una carpeta',
};

const pulsaciones = new Map();
let problemaAvisado = null;

function archivoAtajos() {
  const datos = process.env.TOLVEXAR_DATOS;
  return datos ? path.join(datos, ARCHIVO_ATAJOS) : null;
}

function crearAtajosSiFaltan() {
  const archivo = archivoAtajos();
  if (!archivo) {
    log('TOLVEXAR_DATOS no está definida: no hay lista de atajos de los widgets.');
    return;
  }
  try {
    fs.mkdirSync(path.dirname(archivo), { recursive: true });
    // 'wx': si ya existe (lo editó el usuario o un arranque anterior), no se toca.
    fs.writeFileSync(archivo, ATAJOS_DE_EJEMPLO, { flag: 'wx' });
    log(`Se creó ${archivo} con un atajo de ejemplo.`);
  } catch (e) {
    if (e.code !== 'EEXIST') log(`No se pudo crear ${archivo}: ${e.message}`);
  }
}

// { datos, rutas } con el contenido tal cual y las rutas listadas (vacías si
// el JSON no trae un arreglo `atajos`), o { error } con el motivo.
async function leerAtajos() {
  const archivo = archivoAtajos();
  if (!archivo) return { error: 'no se puede leer porque TOLVEXAR_DATOS no está definida' };
  let datos;
  try {
    datos = await fs.promises.readFile(archivo);
  } catch (e) {
    return { error: MOTIVOS_LECTURA[e.code] || `no se puede leer (${e.code || e.message})` };
  }
  let valor;
  try {
    // El decodificador descarta una marca de orden de bytes al principio.
    valor = JSON.parse(UTF8_ESTRICTO.decode(datos));
  } catch (e) {
    return { error: e instanceof SyntaxError ? 'no es JSON válido' : 'no es texto UTF-8 válido' };
  }
  const rutas = new Set();
  const lista = valor && !Array.isArray(valor) && typeof valor === 'object' ? valor.atajos : undefined;
  if (!Array.isArray(lista)) {
    avisarProblema('no tiene un arreglo "atajos": el lanzador la va a ignorar');
    return { datos, rutas };
  }
  for (const entrada of lista) {
    if (entrada && typeof entrada.ruta === 'string') rutas.add(entrada.ruta);
  }
  listaSana();
  return { datos, rutas };
}

function avisarProblema(motivo) {
  if (problemaAvisado) return;
  problemaAvisado = motivo;
  log(`La lista de atajos ${archivoAtajos() || ARCHIVO_ATAJOS} ${motivo}.`);
}

function listaSana() {
  if (!problemaAvisado) return;
  problemaAvisado = null;
  log('La lista de atajos se volvió a leer bien.');
}

// Sin lista no se sabe qué rutas valen: 500, y el lanzador conserva los
// atajos que ya tenía.
function responderSinLista(res, motivo) {
  avisarProblema(`${motivo}; se responde 500 hasta que se corrija`);
  responderTexto(res, 500, `La lista de atajos ${motivo}.`);
}

servidor.agregar('GET', '/widgets/atajos', async (req, res) => {
  const lista = await leerAtajos();
  if (lista.error) return responderSinLista(res, lista.error);
  responder(res, 200, TIPOS['.json'], lista.datos);
});

// El lanzador avisa cada pulsación con un POST vacío a la ruta del atajo.
servidor.agregarPrefijo('POST', PREFIJO_WIDGETS, async (req, res) => {
  req.resume();
  const lista = await leerAtajos();
  if (lista.error) return responderSinLista(res, lista.error);
  // La ruta se compara tal como llegó: el lanzador la manda sin tocarla.
  const ruta = req.url;
  if (!lista.rutas.has(ruta)) return responderTexto(res, 404, 'No encontrado.');
  const cuenta = (pulsaciones.get(ruta) || 0) + 1;
  pulsaciones.set(ruta, cuenta);
  const paginas = eventos.emitir({ tipo: 'atajo', ruta });
  log(`Atajo ${ruta}: pulsación ${cuenta}` +
    (paginas ? '.' : ' (el motor de sonidos no está conectado).'));
  responderJson(res, 200, { ok: true });
});

servidor.agregar('GET', '/widgets/estado', (req, res) => {
  responderJson(res, 200, { pulsaciones: Object.fromEntries(pulsaciones) });
});

servidor.agregar('GET', '/widgets/eventos', (req, res) => eventos.conectar(req, res));

// --- Juegos arcade ------------------------------------------------------------
// Las páginas de los juegos piden un pase vigente en `?pase=`; sus scripts y
// demás archivos no, porque sin la página no sirven de nada.

const PASE_INVALIDO = `<!doctype html>
<html lang="es">
<head><meta charset="utf-8"><title>Pase no válido · Vantorel</title>
<style>
  html, body { margin: 0; height: 100%; background: #101116; color: #98989f;
    font-family: system-ui, -apple-system, "Segoe UI", sans-serif; }
  body { display: flex; align-items: center; justify-content: center; }
  p { padding: 20px 28px; border: 1px solid #2a2c36; border-left: 4px solid #ff465c;
    border-radius: 10px; background: #181a21; color: #f2f2f5; font-size: 16px; }
</style></head>
<body><p>El pase no es válido o ya venció.</p></body>
</html>
`;

servidor.custodiar(
  (ruta) => ruta.startsWith('arcade/') && ruta.endsWith('.html'),
  (req, res, url, servir) => {
    if (paseValido(url.searchParams.get('pase'))) return servir();
    responder(res, 403, TIPOS['.html'], PASE_INVALIDO, req.method === 'HEAD');
  });

// -----------------------------------------------------------------------------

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
  eventos.cerrar();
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

crearAtajosSiFaltan();

servidor.escuchar().then(
  (direcciones) => {
    vida.registrar();
    log(`Núcleo escuchando en ${direcciones.join(' y ')}`);
  },
  (e) => {
    log(`No se pudo escuchar en 127.0.0.1:${PUERTO}: ${e.message}`);
    vida.terminar(1);
  });
