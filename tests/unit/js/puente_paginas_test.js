// The bridge's page-side scripts (relay and API) in a bare script context,
// over each engine's way of carrying messages: WebKit's message handler with
// a reply, and web messages that carry a number and are answered by another
// message. Run by node's test runner: node puente_paginas_test.js <src/puente/js>.
'use strict';
const { test } = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const carpeta = process.argv[2] || path.join(__dirname, '..', '..', '..', 'src', 'puente', 'js');
const RELAY = fs.readFileSync(path.join(carpeta, 'relay.js'), 'utf8');
const API = fs.readFileSync(path.join(carpeta, 'api.js'), 'utf8');
const SIN_PUENTE = 'El puente del launcher no está disponible en este marco.';
// Older node has no global CustomEvent.
const Personalizado =
  globalThis.CustomEvent ||
  class extends Event {
    constructor(tipo, opciones = {}) {
      super(tipo, opciones);
      this.detail = opciones.detail;
    }
  };

// A document with the engine given by `motor`, both scripts run as the engine would.
function pagina(motor, { arriba = true } = {}) {
  const g = {
    EventTarget, Event, CustomEvent: Personalizado, Promise, JSON, Object, Map, Error, TypeError, Uint32Array, String,
    Crypto: globalThis.crypto.constructor, crypto: globalThis.crypto,
    document: new EventTarget(),
    ...motor,
  };
  g.window = g;
  g.top = arriba ? g : {};
  vm.createContext(g);
  vm.runInContext(RELAY, g);
  vm.runInContext(API, g);
  return g;
}

// Web messages: what the page posted, and the launcher's answers delivered to it.
function conMensajes() {
  const posteados = [];
  const oyentes = [];
  const webview = {
    postMessage: (m) => posteados.push(JSON.parse(JSON.stringify(m))),
    addEventListener: (tipo, f) => tipo === 'message' && oyentes.push(f),
  };
  return { motor: { chrome: { webview } }, posteados, responder: (data) => oyentes.forEach((f) => f({ data })) };
}

test('mensajes web: cada llamada lleva su número y la respuesta que lo nombra la salda', async () => {
  const m = conMensajes();
  const g = pagina(m.motor);
  const uno = g.__VANTOREL__.invoke('estado_actualizacion', { a: 1 });
  const dos = g.__VANTOREL__.invoke('progreso_descargas');
  assert.deepStrictEqual(m.posteados, [
    { vantorel_id: 1, cmd: 'estado_actualizacion', args: { a: 1 } },
    { vantorel_id: 2, cmd: 'progreso_descargas', args: {} },
  ]);
  // Not for this relay, or not an answer at all: passed over.
  m.responder('texto suelto');
  m.responder({ vantorel_respuesta: 77, ok: true, json: '1' });
  m.responder({ vantorel_respuesta: 2, ok: false, error: 'Command progreso_descargas not allowed by ACL' });
  m.responder({ vantorel_respuesta: 1, ok: true, json: '{"version":"0.1.142"}' });
  assert.deepStrictEqual(await uno, { version: '0.1.142' });
  await assert.rejects(dos, (e) => String(e).includes('Command progreso_descargas not allowed by ACL'));
  // Settled once: a second answer with the same number finds nobody.
  m.responder({ vantorel_respuesta: 1, ok: true, json: '"otra"' });
});

test('mensajes web: los canales se avisan con su número', () => {
  const m = conMensajes();
  const g = pagina(m.motor);
  const canal = g.__VANTOREL__.channel(() => {});
  assert.strictEqual(m.posteados.length, 1);
  assert.deepStrictEqual(Object.keys(m.posteados[0]).sort(), ['canal_abierto', 'vantorel_id']);
  assert.strictEqual(m.posteados[0].canal_abierto, canal);
});

test('mensajes web: en un marco que no es el de arriba no hay relevo', async () => {
  const m = conMensajes();
  const g = pagina(m.motor, { arriba: false });
  await assert.rejects(g.__VANTOREL__.invoke('estado_actualizacion'), (e) => e === SIN_PUENTE);
  assert.throws(() => g.__VANTOREL__.channel(() => {}), { message: SIN_PUENTE });
  assert.deepStrictEqual(m.posteados, []);
});

test('WebKit: el manejador responde la promesa de cada llamada', async () => {
  const recibidos = [];
  const vantorel = {
    postMessage: (m) => {
      recibidos.push(JSON.parse(JSON.stringify(m)));
      return m.cmd === 'falla' ? Promise.reject(new Error('Command falla not allowed by ACL')) : Promise.resolve('[1,2]');
    },
  };
  const g = pagina({ webkit: { messageHandlers: { vantorel } } });
  assert.deepStrictEqual(await g.__VANTOREL__.invoke('estado_actualizacion'), [1, 2]);
  await assert.rejects(g.__VANTOREL__.invoke('falla'), (e) => String(e).includes('not allowed by ACL'));
  assert.deepStrictEqual(recibidos, [
    { cmd: 'estado_actualizacion', args: {} },
    { cmd: 'falla', args: {} },
  ]);
});
