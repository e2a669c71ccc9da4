// The launcher's API for pages: window.__VANTOREL__. Injected into every frame
// at document start; it only carries calls to the relay of the top frame and
// grants nothing by itself: the launcher judges every call.
(() => {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__VANTOREL__')) return;

  const PEDIDO = 'vantorel:pedido';
  const RESPUESTA = 'vantorel:respuesta';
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

  const api = {
    invoke,
    updater: {
      check: (options = {}) => invoke('updater.check', options),
      download: (rid) => invoke('updater.download', { rid }),
      install: (rid) => invoke('updater.install', { rid }),
      downloadAndInstall: (rid) => invoke('updater.download_and_install', { rid }),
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
