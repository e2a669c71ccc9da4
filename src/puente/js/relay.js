// Relay between the page's API and the launcher. Runs in an isolated script
// world of the top frame only: the page's own scripts cannot reach the message
// handler, and an iframe, having neither this relay nor the top document,
// cannot reach it either.
(() => {
  'use strict';
  const PEDIDO = 'vantorel:pedido';
  const RESPUESTA = 'vantorel:respuesta';
  const CANAL = 'vantorel:canal';
  const manejadores = window.webkit && window.webkit.messageHandlers;
  const canal = manejadores && manejadores.vantorel;
  if (!canal) return;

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
