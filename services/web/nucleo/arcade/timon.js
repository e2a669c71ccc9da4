'use strict';
// Tomando el Timón: el bote baja por un río que serpentea y se angosta; hay
// que esquivar las orillas, las piedras y los troncos. El puntaje es la
// distancia recorrida.
(() => {
  const { iniciar, COLORES, azar, limitar } = window.Arcade;

  const PIXELES_POR_METRO = 10;
  const VELOCIDAD_INICIAL = 220; // px/s río abajo
  const VELOCIDAD_MAXIMA = 620;
  const ACELERACION = 6; // px/s por segundo
  const TIMON_MAXIMO = 900; // px/s de costado
  const RESPUESTA_TIMON = 7; // cuánto tarda el bote en ir hacia el puntero
  const BOTE = { ancho: 26, largo: 54 };
  const TRAMO_RECTO = 900; // px: el comienzo es tranquilo
  const PASO_ORILLA = 8; // px de pantalla entre puntos de la orilla
  const SEPARACION_OBSTACULOS = [170, 340];

  let ancho = 0;
  let alto = 0;
  let recorrido;
  let velocidad;
  let bote;
  let obstaculos;
  let proximoObstaculo;
  let fases;
  let choque;

  const yBote = () => alto * 0.78;

  // El río en un punto del recorrido: centro y medio ancho. Tres senos con
  // fases al azar por partida bastan para que no se repita.
  function rio(p) {
    const entrada = limitar((p - TRAMO_RECTO) / 1500, 0, 1);
    const amplitud = ancho * 0.22 * entrada;
    const centro = ancho / 2 + amplitud * (
      0.55 * Math.sin(p / 520 + fases[0]) +
      0.3 * Math.sin(p / 230 + fases[1]) +
      0.15 * Math.sin(p / 97 + fases[2]));
    const medio = Math.max(BOTE.ancho * 3.2, ancho * (0.36 - 0.14 * limitar(p / 40000, 0, 1)));
    return { centro, medio };
  }

  // Posición en pantalla de un punto del recorrido.
  const yDe = (p) => yBote() - (p - recorrido);

  function reiniciar(a, h) {
    ancho = a;
    alto = h;
    recorrido = 0;
    velocidad = VELOCIDAD_INICIAL;
    fases = [azar(0, 6.3), azar(0, 6.3), azar(0, 6.3)];
    bote = { x: ancho / 2, vx: 0 };
    obstaculos = [];
    proximoObstaculo = TRAMO_RECTO * 0.6;
    choque = null;
  }

  function redimensionar(a, h) {
    ancho = a;
    alto = h;
  }

  function ponerObstaculo(p) {
    const { centro, medio } = rio(p);
    const tronco = Math.random() < 0.3;
    const radio = tronco ? 0 : azar(12, 24);
    const largo = tronco ? azar(60, Math.min(130, medio)) : 0;
    const margen = (tronco ? largo / 2 : radio) + 4;
    const x = azar(centro - medio + margen, centro + medio - margen);
    obstaculos.push(tronco ? { tipo: 'tronco', p, x, largo, grueso: 14 } : { tipo: 'piedra', p, x, radio });
  }

  // El bote se trata como tres círculos a lo largo del casco.
  function circulosBote() {
    const r = BOTE.ancho / 2;
    return [-1, 0, 1].map((k) => ({ x: bote.x, p: recorrido + k * (BOTE.largo / 2 - r), r }));
  }

  function choca() {
    for (const c of circulosBote()) {
      const { centro, medio } = rio(c.p);
      if (c.x - c.r < centro - medio || c.x + c.r > centro + medio) return { x: c.x, p: c.p };
      for (const o of obstaculos) {
        if (o.tipo === 'piedra') {
          if (Math.hypot(c.x - o.x, c.p - o.p) < c.r + o.radio * 0.9) return { x: c.x, p: c.p };
        } else {
          const dx = Math.max(Math.abs(c.x - o.x) - o.largo / 2, 0);
          const dp = Math.max(Math.abs(c.p - o.p) - o.grueso / 2, 0);
          if (Math.hypot(dx, dp) < c.r) return { x: c.x, p: c.p };
        }
      }
    }
    return null;
  }

  function avanzar(dt, entrada) {
    velocidad = Math.min(VELOCIDAD_MAXIMA, velocidad + ACELERACION * dt);
    recorrido += velocidad * dt;

    // Con el mouse el bote va hacia el puntero; con las teclas, de costado.
    let deseada;
    if (entrada.x !== null) deseada = (entrada.x - bote.x) * RESPUESTA_TIMON;
    else deseada = ((entrada.derecha ? 1 : 0) - (entrada.izquierda ? 1 : 0)) * TIMON_MAXIMO * 0.6;
    deseada = limitar(deseada, -TIMON_MAXIMO, TIMON_MAXIMO);
    bote.vx += (deseada - bote.vx) * Math.min(1, dt * 10);
    bote.x = limitar(bote.x + bote.vx * dt, 0, ancho);

    const horizonte = recorrido + yBote() + 60;
    while (proximoObstaculo < horizonte) {
      if (proximoObstaculo > TRAMO_RECTO * 0.6) ponerObstaculo(proximoObstaculo);
      const apretado = limitar(recorrido / 30000, 0, 0.5);
      proximoObstaculo += azar(...SEPARACION_OBSTACULOS) * (1 - apretado);
    }
    obstaculos = obstaculos.filter((o) => yDe(o.p) < alto + 80);

    choque = choca();
    return choque ? 'fin' : undefined;
  }

  const metros = () => Math.floor((recorrido || 0) / PIXELES_POR_METRO);

  function dibujarOrillas(ctx) {
    ctx.fillStyle = '#15202b';
    ctx.fillRect(0, 0, ancho, alto);
    // Las dos orillas se dibujan como polígonos desde los bordes.
    for (const lado of [-1, 1]) {
      ctx.beginPath();
      ctx.moveTo(lado < 0 ? 0 : ancho, -PASO_ORILLA);
      for (let y = -PASO_ORILLA; y <= alto + PASO_ORILLA; y += PASO_ORILLA) {
        const { centro, medio } = rio(recorrido + yBote() - y);
        ctx.lineTo(centro + lado * medio, y);
      }
      ctx.lineTo(lado < 0 ? 0 : ancho, alto + PASO_ORILLA);
      ctx.closePath();
      ctx.fillStyle = COLORES.superficie;
      ctx.fill();
      ctx.strokeStyle = COLORES.borde;
      ctx.lineWidth = 3;
      ctx.stroke();
    }
    // Rayas de corriente que bajan con el agua.
    ctx.strokeStyle = 'rgba(152, 152, 159, 0.16)';
    ctx.lineWidth = 2;
    const separacion = 90;
    const primera = Math.ceil((recorrido - alto) / separacion) * separacion;
    for (let p = primera; yDe(p) > -20; p += separacion) {
      const { centro, medio } = rio(p);
      const y = yDe(p);
      for (const k of [-0.5, 0.1, 0.6]) {
        const x = centro + medio * (k + 0.15 * Math.sin(p / 40 + k * 7));
        ctx.beginPath();
        ctx.moveTo(x - 10, y);
        ctx.lineTo(x + 10, y);
        ctx.stroke();
      }
    }
  }

  function dibujar(ctx) {
    dibujarOrillas(ctx);

    for (const o of obstaculos) {
      const y = yDe(o.p);
      if (o.tipo === 'piedra') {
        ctx.fillStyle = '#4a4d5a';
        ctx.beginPath();
        ctx.arc(o.x, y, o.radio, 0, Math.PI * 2);
        ctx.fill();
        ctx.fillStyle = '#5d6170';
        ctx.beginPath();
        ctx.arc(o.x - o.radio * 0.3, y - o.radio * 0.3, o.radio * 0.45, 0, Math.PI * 2);
        ctx.fill();
      } else {
        ctx.fillStyle = '#7a5232';
        ctx.fillRect(o.x - o.largo / 2, y - o.grueso / 2, o.largo, o.grueso);
        ctx.fillStyle = '#9a6a42';
        ctx.beginPath();
        ctx.arc(o.x + o.largo / 2, y, o.grueso / 2, 0, Math.PI * 2);
        ctx.fill();
      }
    }

    // El bote, inclinado según hacia dónde gira.
    const y = yBote();
    ctx.save();
    ctx.translate(bote.x, y);
    ctx.rotate(limitar(bote.vx / TIMON_MAXIMO, -1, 1) * 0.35);
    ctx.fillStyle = 'rgba(242, 242, 245, 0.12)';
    ctx.beginPath();
    ctx.moveTo(-BOTE.ancho / 2 - 6, BOTE.largo / 2 + 14);
    ctx.lineTo(0, BOTE.largo / 2 - 4);
    ctx.lineTo(BOTE.ancho / 2 + 6, BOTE.largo / 2 + 14);
    ctx.fill();
    ctx.fillStyle = COLORES.acento;
    ctx.beginPath();
    ctx.moveTo(0, -BOTE.largo / 2);
    ctx.quadraticCurveTo(BOTE.ancho / 2, -BOTE.largo / 6, BOTE.ancho / 2, BOTE.largo / 2);
    ctx.lineTo(-BOTE.ancho / 2, BOTE.largo / 2);
    ctx.quadraticCurveTo(-BOTE.ancho / 2, -BOTE.largo / 6, 0, -BOTE.largo / 2);
    ctx.fill();
    ctx.fillStyle = COLORES.fondo;
    ctx.fillRect(-BOTE.ancho / 4, -2, BOTE.ancho / 2, BOTE.largo / 3);
    ctx.restore();

    if (choque) {
      ctx.strokeStyle = COLORES.oro;
      ctx.lineWidth = 3;
      ctx.beginPath();
      ctx.arc(choque.x, yDe(choque.p), 22, 0, Math.PI * 2);
      ctx.stroke();
    }

    ctx.textBaseline = 'top';
    ctx.textAlign = 'left';
    ctx.fillStyle = COLORES.claro;
    ctx.font = '700 22px system-ui, sans-serif';
    ctx.fillText(`${metros()} m`, 16, 12);
    ctx.fillStyle = COLORES.texto;
    ctx.font = '14px system-ui, sans-serif';
    ctx.fillText(`${Math.round((velocidad * 3.6) / PIXELES_POR_METRO)} km/h`, 16, 42);
  }

  iniciar(document.getElementById('lienzo'), {
    claveRecord: 'vantorel.arcade.timon.record',
    mensajes: { titulo: 'Tomando el Timón', ayuda: 'Llevá el bote con el mouse o con ← →; no toques las orillas' },
    reiniciar,
    redimensionar,
    avanzar,
    dibujar,
    puntaje: metros,
    formatear: (valor) => `${valor} m`,
  });
})();
