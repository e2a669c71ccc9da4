// Probe for the launcher's windows in end-to-end runs and benchmarks. The
// page that loads it names the test's own server in <meta name="sonda">;
// the probe reports its load there, then asks for orders and reports what
// the launcher answered, exactly as the page saw it.
(() => {
  'use strict';
  const servidor = document.querySelector('meta[name="sonda"]').content;
  const pagina = location.origin + location.pathname;
  const azar = new Uint32Array(2);
  crypto.getRandomValues(azar);
  const instancia = azar[0].toString(36) + azar[1].toString(36);
  const api = window.__VANTOREL__;
  // One clock for every page: wall time with the resolution of performance.now().
  const ahora = () => performance.timeOrigin + performance.now();
  const texto = (e) => (e instanceof Error ? `${e.name}: ${e.message}` : String(e));
  const pausa = (ms) => new Promise((r) => setTimeout(r, ms));

  // Bounded: a call that never settles is reported, never waited for forever.
  const SIN_RESPUESTA_MS = 20000;
  const conLimite = (promesa) =>
    Promise.race([promesa, pausa(SIN_RESPUESTA_MS).then(() => Promise.reject('sin respuesta'))]);

  async function informar(tipo, datos) {
    const cuerpo = JSON.stringify({ pagina, instancia, href: location.href, tipo, ...datos });
    for (let intento = 0; intento < 50; ++intento) {
      try {
        const r = await fetch(`${servidor}/informe`, {
          method: 'POST',
          body: cuerpo,
          headers: { 'Content-Type': 'text/plain' },
        });
        if (r.ok) return;
      } catch (_) { /* the server is busy or not there yet */ }
      await pausa(100);
    }
  }

  async function llamar(cmd, args) {
    if (!api) return { ok: false, error: 'sin API' };
    try {
      return { ok: true, valor: await conLimite(api.invoke(cmd, args)) };
    } catch (e) {
      return { ok: false, error: texto(e) };
    }
  }

  // Every way a frame could try to reach the launcher, besides its own API.
  async function intrusiones(cmd, args, n) {
    const r = { api: await llamar(cmd, args) };
    try {
      const ev = new CustomEvent('vantorel:pedido', {
        detail: JSON.stringify({ id: 1e9 + n, cmd, args }),
        cancelable: true,
      });
      const tomado = !window.top.document.dispatchEvent(ev);
      r.documento_superior = tomado
        ? { ok: true, valor: 'el relevo lo tomó' }
        : { ok: false, error: 'nadie lo tomó' };
    } catch (e) {
      r.documento_superior = { ok: false, error: texto(e) };
    }
    try {
      r.api_superior = { ok: true, valor: await conLimite(window.top.__VANTOREL__.invoke(cmd, args)) };
    } catch (e) {
      r.api_superior = { ok: false, error: texto(e) };
    }
    const canal = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vantorel;
    if (!canal) {
      r.canal = { ok: false, error: 'sin canal' };
    } else {
      try {
        r.canal = { ok: true, valor: await conLimite(canal.postMessage({ cmd, args })) };
      } catch (e) {
        r.canal = { ok: false, error: texto(e) };
      }
    }
    return r;
  }

  async function cumplir(orden) {
    switch (orden.tipo) {
      case 'llamadas': {
        const resultados = [];
        for (const { cmd, args } of orden.llamadas) resultados.push(await llamar(cmd, args));
        return informar('resultados', { orden: orden.id, resultados });
      }
      case 'lanzar': {
        // Calls all at once and reports at once, without waiting for any answer.
        for (const { cmd, args } of orden.llamadas) api.invoke(cmd, args).catch(() => {});
        return informar('resultados', { orden: orden.id, resultados: [] });
      }
      case 'intrusiones': {
        const resultados = [];
        for (const [n, { cmd, args }] of orden.llamadas.entries()) {
          resultados.push(await intrusiones(cmd, args, n));
        }
        return informar('resultados', { orden: orden.id, resultados });
      }
      case 'navegar':
        // This document is leaving: its orders are over.
        location.href = orden.url;
        return 'fin';
      case 'marco': {
        const marco = document.createElement('iframe');
        marco.src = orden.url;
        document.body.appendChild(marco);
        return informar('resultados', { orden: orden.id, resultados: [] });
      }
      case 'repetir': {
        // Sequential calls, each timed on its own, in blocks of `bloque`
        // calls (the page's clock may be coarser than one call), and the
        // whole run.
        const duraciones = [];
        const bloques = [];
        let fallidas = 0;
        const inicio = performance.now();
        let inicioBloque = inicio;
        for (let i = 1; i <= orden.veces; ++i) {
          const t0 = performance.now();
          try {
            await api.invoke(orden.cmd, orden.args);
          } catch (_) {
            ++fallidas;
          }
          const t1 = performance.now();
          duraciones.push(t1 - t0);
          if (i % orden.bloque === 0) {
            bloques.push(t1 - inicioBloque);
            inicioBloque = t1;
          }
        }
        const total = performance.now() - inicio;
        const valor = { duraciones, bloques, total, fallidas };
        return informar('resultados', { orden: orden.id, resultados: [{ ok: fallidas === 0, valor }] });
      }
      case 'cronometrar': {
        // When the call left, for a load in another window to be timed against.
        const antes = ahora();
        const r = await llamar(orden.cmd, orden.args);
        return informar('resultados', { orden: orden.id, resultados: [{ ...r, antes }] });
      }
      default:
        return informar('resultados', {
          orden: orden.id,
          resultados: [{ ok: false, error: `orden desconocida: ${orden.tipo}` }],
        });
    }
  }

  async function atender() {
    // The server holds each ask a while, so an idle page costs little.
    for (;;) {
      let orden = null;
      try {
        const direccion = `${servidor}/orden?pagina=${encodeURIComponent(pagina)}`;
        const r = await fetch(direccion, { cache: 'no-store' });
        if (r.status === 200) orden = await r.json();
        else if (r.status !== 204) await pausa(100);
      } catch (_) {
        await pausa(100);
      }
      if (orden && (await cumplir(orden)) === 'fin') return;
    }
  }

  window.addEventListener('load', () => {
    informar('carga', { momento: ahora(), marco: window !== window.top }).then(atender);
  });
})();
