'use strict';
// Lluvia de Cajas: caen cajas y hay que atajarlas con la bandeja. Cada caja
// vale un punto y las doradas cinco; una caja común que llega al piso cuesta
// una vida. Las bombas, en cambio, hay que dejarlas caer.
(() => {
  const { iniciar, COLORES, azar, limitar } = window.Arcade;

  const VIDAS = 3;
  const VELOCIDAD_BANDEJA = 720; // px/s con las teclas
  const CAIDA_INICIAL = 170; // px/s
  const CAIDA_MAXIMA = 560;
  const INTERVALO_INICIAL_S = 0.95;
  const INTERVALO_MINIMO_S = 0.32;
  const PROBABILIDAD_DORADA = 0.08;
  const PROBABILIDAD_BOMBA = 0.12;
  const PUNTOS_PARA_BOMBAS = 10;
  const DESTELLO_S = 0.35;

  let ancho = 0;
  let alto = 0;
  let bandeja;
  let cajas;
  let chispas;
  let puntos;
  let vidas;
  let tiempo;
  let proxima;
  let destello;

  function reiniciar(a, h) {
    ancho = a;
    alto = h;
    bandeja = { x: ancho / 2, ancho: 0, alto: 14 };
    redimensionar(a, h);
    cajas = [];
    chispas = [];
    puntos = 0;
    vidas = VIDAS;
    tiempo = 0;
    proxima = 0.6;
    destello = 0;
  }

  function redimensionar(a, h) {
    ancho = a;
    alto = h;
    if (!bandeja) return;
    bandeja.ancho = limitar(ancho * 0.14, 90, 200);
    bandeja.x = limitar(bandeja.x, bandeja.ancho / 2, ancho - bandeja.ancho / 2);
  }

  const yBandeja = () => alto - 48;
  const enPuntos = (valor) => (valor === 1 ? '1 punto' : `${valor} puntos`);

  // La dificultad sube con el tiempo y con los puntos, sin pasar de un tope.
  function nivel() {
    return Math.min(1, tiempo / 120 + puntos / 150);
  }

  function soltarCaja() {
    const lado = azar(28, 44);
    const tirada = Math.random();
    let tipo = 'comun';
    if (tirada < PROBABILIDAD_DORADA) tipo = 'dorada';
    else if (puntos >= PUNTOS_PARA_BOMBAS && tirada < PROBABILIDAD_DORADA + PROBABILIDAD_BOMBA) tipo = 'bomba';
    const caida = CAIDA_INICIAL + (CAIDA_MAXIMA - CAIDA_INICIAL) * nivel();
    cajas.push({
      x: azar(lado / 2 + 8, ancho - lado / 2 - 8),
      y: -lado,
      lado,
      tipo,
      velocidad: caida * azar(0.85, 1.2),
      giro: azar(-2, 2),
      angulo: azar(0, Math.PI),
    });
  }

  function estallar(x, y, color, cantidad) {
    for (let i = 0; i < cantidad; i += 1) {
      const angulo = azar(Math.PI, 2 * Math.PI);
      const rapidez = azar(80, 260);
      chispas.push({ x, y, vx: Math.cos(angulo) * rapidez, vy: Math.sin(angulo) * rapidez, vida: azar(0.3, 0.7), color });
    }
  }

  function perderVida() {
    vidas -= 1;
    destello = DESTELLO_S;
  }

  function avanzar(dt, entrada) {
    tiempo += dt;
    destello = Math.max(0, destello - dt);

    const medio = bandeja.ancho / 2;
    if (entrada.x !== null) bandeja.x = entrada.x;
    else bandeja.x += ((entrada.derecha ? 1 : 0) - (entrada.izquierda ? 1 : 0)) * VELOCIDAD_BANDEJA * dt;
    bandeja.x = limitar(bandeja.x, medio, ancho - medio);

    proxima -= dt;
    if (proxima <= 0) {
      soltarCaja();
      proxima = INTERVALO_INICIAL_S - (INTERVALO_INICIAL_S - INTERVALO_MINIMO_S) * nivel();
    }

    const arriba = yBandeja();
    const quedan = [];
    for (const caja of cajas) {
      const yAntes = caja.y;
      caja.y += caja.velocidad * dt;
      caja.angulo += caja.giro * dt;
      const base = caja.y + caja.lado / 2;
      // Se mira si la base cruzó la bandeja en este cuadro, así una caja
      // rápida no la atraviesa entre dos cuadros.
      const cruzo = yAntes + caja.lado / 2 <= arriba && base >= arriba;
      if (cruzo && Math.abs(caja.x - bandeja.x) <= medio + caja.lado / 2) {
        if (caja.tipo === 'bomba') {
          perderVida();
          estallar(caja.x, arriba, COLORES.acento, 22);
        } else {
          puntos += caja.tipo === 'dorada' ? 5 : 1;
          estallar(caja.x, arriba, caja.tipo === 'dorada' ? COLORES.oro : COLORES.claro, 10);
        }
        continue;
      }
      if (caja.y - caja.lado / 2 > alto) {
        if (caja.tipo === 'comun') perderVida();
        continue;
      }
      quedan.push(caja);
    }
    cajas = quedan;

    for (const c of chispas) {
      c.x += c.vx * dt;
      c.y += c.vy * dt;
      c.vy += 600 * dt;
      c.vida -= dt;
    }
    chispas = chispas.filter((c) => c.vida > 0);

    return vidas <= 0 ? 'fin' : undefined;
  }

  function dibujarCaja(ctx, caja) {
    const l = caja.lado;
    ctx.save();
    ctx.translate(caja.x, caja.y);
    ctx.rotate(caja.angulo);
    if (caja.tipo === 'bomba') {
      ctx.fillStyle = '#2b2d38';
      ctx.beginPath();
      ctx.arc(0, 0, l / 2, 0, Math.PI * 2);
      ctx.fill();
      ctx.strokeStyle = COLORES.acento;
      ctx.lineWidth = 3;
      ctx.beginPath();
      ctx.moveTo(-l / 5, -l / 5);
      ctx.lineTo(l / 5, l / 5);
      ctx.moveTo(l / 5, -l / 5);
      ctx.lineTo(-l / 5, l / 5);
      ctx.stroke();
    } else {
      ctx.fillStyle = caja.tipo === 'dorada' ? COLORES.oro : '#b0703c';
      ctx.fillRect(-l / 2, -l / 2, l, l);
      ctx.strokeStyle = 'rgba(16, 17, 22, 0.55)';
      ctx.lineWidth = 2;
      ctx.strokeRect(-l / 2 + 1, -l / 2 + 1, l - 2, l - 2);
      ctx.beginPath();
      ctx.moveTo(-l / 2, 0);
      ctx.lineTo(l / 2, 0);
      ctx.moveTo(0, -l / 2);
      ctx.lineTo(0, l / 2);
      ctx.stroke();
    }
    ctx.restore();
  }

  function dibujar(ctx) {
    ctx.fillStyle = COLORES.fondo;
    ctx.fillRect(0, 0, ancho, alto);
    if (destello > 0) {
      ctx.fillStyle = `rgba(255, 70, 92, ${(0.25 * destello) / DESTELLO_S})`;
      ctx.fillRect(0, 0, ancho, alto);
    }

    ctx.fillStyle = COLORES.superficie;
    ctx.fillRect(0, alto - 20, ancho, 20);

    for (const caja of cajas) dibujarCaja(ctx, caja);

    for (const c of chispas) {
      ctx.globalAlpha = Math.max(0, Math.min(1, c.vida * 2));
      ctx.fillStyle = c.color;
      ctx.fillRect(c.x - 2, c.y - 2, 4, 4);
    }
    ctx.globalAlpha = 1;

    ctx.fillStyle = COLORES.acento;
    const y = yBandeja();
    ctx.fillRect(bandeja.x - bandeja.ancho / 2, y, bandeja.ancho, bandeja.alto);
    ctx.fillRect(bandeja.x - bandeja.ancho / 2, y - 10, 6, 10);
    ctx.fillRect(bandeja.x + bandeja.ancho / 2 - 6, y - 10, 6, 10);

    ctx.textBaseline = 'top';
    ctx.textAlign = 'left';
    ctx.fillStyle = COLORES.claro;
    ctx.font = '700 22px system-ui, sans-serif';
    ctx.fillText(enPuntos(puntos), 16, 12);
    ctx.fillStyle = COLORES.acento;
    ctx.font = '18px system-ui, sans-serif';
    ctx.fillText('♥'.repeat(Math.max(0, vidas)) + '♡'.repeat(VIDAS - Math.max(0, vidas)), 16, 42);
  }

  iniciar(document.getElementById('lienzo'), {
    claveRecord: 'vantorel.arcade.cajas.record',
    mensajes: { titulo: 'Lluvia de Cajas', ayuda: 'Mové la bandeja con el mouse o con ← →; las bombas, dejalas caer' },
    reiniciar,
    redimensionar,
    avanzar,
    dibujar,
    puntaje: () => puntos,
    formatear: enPuntos,
  });
})();
