// The launcher's API for pages: window.__VANTOREL__. Injected into every frame
// at document start; it only carries calls to the relay of the top frame and
// grants nothing by itself: the launcher judges every call.
(() => {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__VANTOREL__')) return;

  const PEDIDO = 'vantorel:pedido';
  const RESPUESTA = 'vantorel:respuesta';
  const CANAL = 'vantorel:canal';
  const MENSAJE = 'vantorel:mensaje';
  const SIN_PUENTE = 'El puente del launcher no está disponible en este marco.';

  // Taken before any page script runs, so that replacing them later changes nothing here.
  const doc = document;
  const despachar = EventTarget.prototype.dispatchEvent;
  const escuchar = EventTarget.prototype.addEventListener;
  const Evento = CustomEvent;
  const Promesa = Promise;
  const aJson = JSON.stringify;
  const deJson = JSON.parse;
  const congelar = Object.freeze;
  const definir = Object.defineProperty;
  const cancelar = Event.prototype.preventDefault;
  const azar = Crypto.prototype.getRandomValues;
  const cripto = crypto;
  const Enteros = Uint32Array;
  const ErrorDeTipo = TypeError;
  const Falla = Error;

  const esperando = Object.create(null);
  let siguiente = 1;

  escuchar.call(doc, RESPUESTA, (ev) => {
    if (typeof ev.detail !== 'string') return;
    let r;
    try {
      r = deJson(ev.detail);
    } catch (_) {
      return;
    }
    const p = r && esperando[r.id];
    if (!p) return;
    delete esperando[r.id];
    if (!r.ok) return p.rechazar(String(r.error));
    let valor;
    try {
      valor = deJson(r.json);
    } catch (_) {
      return p.rechazar('La respuesta del launcher no es JSON válido.');
    }
    p.resolver(valor);
  });

  // Channels: the launcher's messages for a callback of this page. Numbers
  // start at a random base so that a page never reuses one of the page
  // before it: a message still on its way for the old page finds nobody here.
  const canales = Object.create(null);
  const baseCanales = (azar.call(cripto, new Enteros(1))[0] & 0x1fffffff) * 0x1000000;
  let ultimoCanal = 0;

  function channel(callback) {
    if (typeof callback !== 'function') throw new ErrorDeTipo('El canal necesita una función que reciba los mensajes.');
    if (ultimoCanal >= 0xffffff) throw new Falla('Esta página ya abrió todos los canales que podía.');
    const id = baseCanales + ++ultimoCanal;
    const ev = new Evento(CANAL, { detail: aJson({ abrir: id }), cancelable: true });
    if (despachar.call(doc, ev)) throw new Falla(SIN_PUENTE);
    canales[id] = callback;
    return id;
  }

  function cerrarCanal(id) {
    if (!(id in canales)) return;
    delete canales[id];
    despachar.call(doc, new Evento(CANAL, { detail: aJson({ cerrar: id }), cancelable: true }));
  }

  // Cancelling is the receipt: the launcher learns the channel is still here.
  escuchar.call(doc, MENSAJE, (ev) => {
    if (typeof ev.detail !== 'string') return;
    let m;
    try {
      m = deJson(ev.detail);
    } catch (_) {
      return;
    }
    const callback = m && canales[m.canal];
    if (!callback) return;
    cancelar.call(ev);
    callback(m.mensaje);
  });

  const conCanal = (args, clave, callback) => {
    if (typeof callback === 'function') args[clave] = channel(callback);
    return args;
  };

  function invoke(command, args = {}) {
    return new Promesa((resolver, rechazar) => {
      const id = siguiente++;
      let detalle;
      try {
        detalle = aJson({ id, cmd: command, args });
      } catch (_) {
        return rechazar('Los argumentos del comando no se pueden pasar como JSON.');
      }
      esperando[id] = { resolver, rechazar };
      const ev = new Evento(PEDIDO, { detail: detalle, cancelable: true });
      // Not cancelled: no relay in this frame (an iframe), so nothing reached the launcher.
      if (despachar.call(doc, ev)) {
        delete esperando[id];
        rechazar(SIN_PUENTE);
      }
    });
  }

  const log = (level) => (message) => invoke('log.log', { level, message: String(message) });

  // The callback gets {event, payload, id}; the promise ends with the function that stops listening.
  function listen(event, callback) {
    const handler = channel(callback);
    return invoke('event.listen', { event, handler }).then(
      (eventId) => () => {
        cerrarCanal(handler);
        return invoke('event.unlisten', { event, eventId });
      },
      (e) => {
        cerrarCanal(handler);
        throw e;
      }
    );
  }

  const api = {
    invoke,
    channel,
    event: {
      listen,
      emit: (event, payload) => invoke('event.emit', { event, payload }),
      emitTo: (target, event, payload) => invoke('event.emit_to', { target, event, payload }),
    },
    updater: {
      check: (options = {}) => invoke('updater.check', options),
      download: (rid, onEvent) => invoke('updater.download', conCanal({ rid }, 'onEvent', onEvent)),
      install: (rid) => invoke('updater.install', { rid }),
      downloadAndInstall: (rid, onEvent) =>
        invoke('updater.download_and_install', conCanal({ rid }, 'onEvent', onEvent)),
    },
    dialog: {
      open: (options = {}) => invoke('dialog.open', { options }),
    },
    opener: {
      openUrl: (url, openWith) => invoke('opener.open_url', { url, with: openWith }),
      openPath: (path, openWith) => invoke('opener.open_path', { path, with: openWith }),
      revealItemInDir: (path) => invoke('opener.reveal_item_in_dir', { path }),
    },
    globalShortcut: {
      register: (shortcuts) => invoke('global_shortcut.register', { shortcuts: [].concat(shortcuts) }),
      unregister: (shortcuts) => invoke('global_shortcut.unregister', { shortcuts: [].concat(shortcuts) }),
      unregisterAll: () => invoke('global_shortcut.unregister_all', {}),
      isRegistered: (shortcut) => invoke('global_shortcut.is_registered', { shortcut }),
    },
    log: { info: log('info'), warn: log('warn'), error: log('error') },
    process: {
      exit: (code = 0) => invoke('process.exit', { code }),
      relaunch: () => invoke('process.restart', {}),
    },
    window: {
      minimize: () => invoke('window.minimize', {}),
      close: () => invoke('window.close', {}),
      toggleMaximize: () => invoke('window.toggle_maximize', {}),
      startDragging: () => invoke('window.start_dragging', {}),
      setCursorGrab: (grab) => invoke('window.set_cursor_grab', { grab: Boolean(grab) }),
      setCursorPosition: (x, y) => invoke('window.set_cursor_position', { x, y }),
    },
  };
  for (const k of Object.keys(api)) if (typeof api[k] === 'object') congelar(api[k]);
  definir(window, '__VANTOREL__', { value: congelar(api), writable: false, configurable: false, enumerable: false });
})();
