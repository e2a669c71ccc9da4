// Relay between the page's API and the launcher, in the top frame only.
// WebKit: it runs in an isolated script world, out of reach of the page's
// scripts, and an iframe has neither this relay nor the top document. Engines
// without script worlds (web messages): it runs in the page's world of the top
// document, and the launcher judges each message by the address of the
// document that posted it.
(() => {
  'use strict';
  const PEDIDO = 'vantorel:pedido';
  const RESPUESTA = 'vantorel:respuesta';
  const CANAL = 'vantorel:canal';
  const manejadores = window.webkit && window.webkit.messageHandlers;
  const canalWebKit = manejadores && manejadores.vantorel;
  const webview = !canalWebKit && window.chrome && window.chrome.webview;
  if (!canalWebKit && !(webview && window === window.top)) return;

  // One way to post, whatever the engine: a promise of the launcher's answer.
  let postear;
  if (canalWebKit) {
    postear = (m) => canalWebKit.postMessage(m);
  } else {
    // Web messages carry no answer: each one goes with a number and the
    // launcher's reply names it.
    const Promesa = Promise;
    const pendientes = new Map();
    let ultimo = 0;
    const enviar = webview.postMessage.bind(webview);
    webview.addEventListener('message', (ev) => {
      const r = ev.data;
      if (!r || typeof r !== 'object' || typeof r.vantorel_respuesta !== 'number') return;
      const p = pendientes.get(r.vantorel_respuesta);
      if (!p) return;
      pendientes.delete(r.vantorel_respuesta);
      if (r.ok) p.resolver(typeof r.json === 'string' ? r.json : null);
      else p.rechazar(new Error(typeof r.error === 'string' ? r.error : 'El launcher rechazó el comando.'));
    });
    postear = (m) =>
      new Promesa((resolver, rechazar) => {
        const id = ++ultimo;
        pendientes.set(id, { resolver, rechazar });
        try {
          enviar(Object.assign({ vantorel_id: id }, m));
        } catch (e) {
          pendientes.delete(id);
          rechazar(e);
        }
      });
  }
  const canal = { postMessage: postear };

  const doc = document;
  const responder = (r) => doc.dispatchEvent(new CustomEvent(RESPUESTA, { detail: JSON.stringify(r) }));
  const mensaje = (e) => (e && typeof e.message === 'string' ? e.message : String(e));

  // The page opens and closes channels; the launcher only delivers to open ones.
  doc.addEventListener(CANAL, (ev) => {
    if (typeof ev.detail !== 'string') return;
    let aviso;
    try {
      aviso = JSON.parse(ev.detail);
    } catch (_) {
      return;
    }
    const abrir = aviso && typeof aviso.abrir === 'number';
    if (!abrir && !(aviso && typeof aviso.cerrar === 'number')) return;
    ev.preventDefault();
    try {
      canal.postMessage(abrir ? { canal_abierto: aviso.abrir } : { canal_cerrado: aviso.cerrar }).catch(() => {});
    } catch (_) {
      // the page is going away
    }
  });

  // Details travel as JSON text: plain text crosses between script worlds intact.
  doc.addEventListener(PEDIDO, (ev) => {
    if (typeof ev.detail !== 'string') return;
    let pedido;
    try {
      pedido = JSON.parse(ev.detail);
    } catch (_) {
      return;
    }
    if (!pedido || typeof pedido !== 'object' || typeof pedido.id !== 'number') return;
    const id = pedido.id;
    // Cancelling is the receipt: the caller learns synchronously that a relay took it.
    ev.preventDefault();
    let envio;
    try {
      envio = canal.postMessage({ cmd: pedido.cmd, args: pedido.args });
    } catch (e) {
      responder({ id, ok: false, error: mensaje(e) });
      return;
    }
    // The launcher answers the JSON text of the result, or an error message.
    envio.then(
      (json) =>
        typeof json === 'string'
          ? responder({ id, ok: true, json })
          : responder({ id, ok: false, error: 'El launcher no respondió el comando.' }),
      (e) => responder({ id, ok: false, error: mensaje(e) })
    );
  });
})();
