'use strict';
// Vida de un servicio: registro de pid en la carpeta de datos, salida
// ordenada ante SIGTERM/SIGINT y verificación de que un pid registrado
// sigue siendo el servicio que dice ser.

const fs = require('fs');
const path = require('path');

const CARPETA_PROCESOS = 'procesos';

function carpetaProcesos() {
  const datos = process.env.TOLVEXAR_DATOS;
  if (!datos) return null;
  return path.join(datos, CARPETA_PROCESOS);
}

function scriptPropio() {
  return fs.realpathSync(process.argv[1]);
}

// Si el lanzador murió, escribir en la tubería cerrada no debe tirar abajo
// el servicio.
process.stdout.on('error', () => {});
process.stderr.on('error', () => {});

function log(texto) {
  process.stdout.write(texto + '\n');
}

function registrar(nombre) {
  const carpeta = carpetaProcesos();
  if (!carpeta) {
    log('TOLVEXAR_DATOS no está definida: no se registra el pid.');
    return () => {};
  }
  const archivo = path.join(carpeta, nombre + '.json');
  const registro = { pid: process.pid, script: scriptPropio() };
  try {
    fs.mkdirSync(carpeta, { recursive: true });
    const temporal = `${archivo}.${process.pid}.tmp`;
    fs.writeFileSync(temporal, JSON.stringify(registro));
    fs.renameSync(temporal, archivo);
  } catch (e) {
    log(`No se pudo registrar el pid en ${archivo}: ${e.message}`);
  }
  // Se borra sólo si sigue siendo el nuestro: un reinicio pudo reemplazarlo.
  return () => {
    try {
      const actual = JSON.parse(fs.readFileSync(archivo, 'utf8'));
      if (actual.pid === process.pid) fs.unlinkSync(archivo);
    } catch (_) { /* ya no está o no se puede leer: nada que limpiar */ }
  };
}

function leerRegistros() {
  const carpeta = carpetaProcesos();
  if (!carpeta) return [];
  let nombres;
  try {
    nombres = fs.readdirSync(carpeta).filter((n) => n.endsWith('.json'));
  } catch (_) {
    return [];
  }
  const registros = [];
  for (const nombre of nombres) {
    try {
      const r = JSON.parse(fs.readFileSync(path.join(carpeta, nombre), 'utf8'));
      if (Number.isInteger(r.pid) && r.pid > 0 && typeof r.script === 'string') {
        registros.push({ nombre: nombre.slice(0, -5), pid: r.pid, script: r.script });
      }
    } catch (_) { /* registro a medio escribir o ajeno: se ignora */ }
  }
  return registros;
}

// Un pid guardado puede haber sido reutilizado por cualquier otro programa:
// sólo cuenta si ese proceso ejecuta el mismo script con la misma carpeta de
// datos. Sin /proc no hay forma barata de comprobarlo y no se señala nada.
function ejecutaScript(pid, script) {
  try {
    const argumentos = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0');
    const cwd = fs.readlinkSync(`/proc/${pid}/cwd`);
    const real = (a) => {
      try { return fs.realpathSync(path.resolve(cwd, a)); } catch (_) { return null; }
    };
    if (!argumentos.slice(1).filter(Boolean).some((a) => real(a) === script)) return false;
    const entorno = fs.readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0');
    return entorno.includes(`TOLVEXAR_DATOS=${process.env.TOLVEXAR_DATOS}`);
  } catch (_) {
    return false;
  }
}

// Un proceso que ya terminó pero que su padre (el lanzador) todavía no
// recogió sigue existiendo como zombi: para nosotros ya no está.
function sigueVivo(pid) {
  try {
    const estado = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return !/^[ZX]/.test(estado.slice(estado.lastIndexOf(')') + 2));
  } catch (e) {
    if (e.code === 'ENOENT') return false;
  }
  try {
    process.kill(pid, 0);
    return true;
  } catch (e) {
    return e.code === 'EPERM';
  }
}

// Vida de un servicio: SIGTERM y SIGINT llaman a `cerrar` (puede devolver
// una promesa) una sola vez y salen con 0. `registrar` anota el pid cuando el
// servicio ya está en marcha; `terminar` lo borra al salir.
function vidaDelServicio(nombre, cerrar) {
  let borrarRegistro = () => {};
  let terminando = false;
  const terminar = async (codigo = 0) => {
    if (terminando) return;
    terminando = true;
    try {
      await cerrar();
    } catch (e) {
      log(`Error al cerrar: ${e.message}`);
    }
    borrarRegistro();
    process.exit(codigo);
  };
  process.on('SIGTERM', () => terminar(0));
  process.on('SIGINT', () => terminar(0));
  return {
    registrar: () => { borrarRegistro = registrar(nombre); },
    terminar,
  };
}

module.exports = { log, vidaDelServicio, leerRegistros, ejecutaScript, sigueVivo };
