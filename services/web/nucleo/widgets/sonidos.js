'use strict';
// Motor de sonidos: página oculta que reproduce efectos cortos sin que nadie
// toque nada (la ventana permite audio sin gesto). Usa Web Audio y, si el
// contexto no arranca, un <audio> con un WAV armado acá mismo.
(() => {
  const ESPERA_REANUDAR_MS = 500;
  const MUESTRAS_POR_SEGUNDO = 22050;
  const INICIO = { frecuencia: 880, duracion: 0.12, volumen: 0.04 };

  let contexto = null;

  function obtenerContexto() {
    const Contexto = window.AudioContext || window.webkitAudioContext;
    if (!contexto && Contexto) contexto = new Contexto();
    return contexto;
  }

  // resume() puede quedar pendiente para siempre si el motor exige un gesto.
  function reanudar(ctx) {
    if (ctx.state === 'running') return Promise.resolve();
    return Promise.race([
      ctx.resume().catch(() => {}),
      new Promise((resolve) => setTimeout(resolve, ESPERA_REANUDAR_MS)),
    ]);
  }

  function tocarConWebAudio(ctx, { frecuencia, duracion, volumen }) {
    const ahora = ctx.currentTime;
    const oscilador = ctx.createOscillator();
    const ganancia = ctx.createGain();
    oscilador.type = 'sine';
    oscilador.frequency.value = frecuencia;
    // Subida y caída cortas para que no haga clic.
    ganancia.gain.setValueAtTime(0.0001, ahora);
    ganancia.gain.exponentialRampToValueAtTime(volumen, ahora + 0.01);
    ganancia.gain.exponentialRampToValueAtTime(0.0001, ahora + duracion);
    oscilador.connect(ganancia).connect(ctx.destination);
    oscilador.start(ahora);
    oscilador.stop(ahora + duracion + 0.02);
  }

  function wavSeno({ frecuencia, duracion, volumen }) {
    const muestras = Math.round(MUESTRAS_POR_SEGUNDO * duracion);
    const datos = new DataView(new ArrayBuffer(44 + muestras * 2));
    const texto = (pos, t) => [...t].forEach((c, i) => datos.setUint8(pos + i, c.charCodeAt(0)));
    texto(0, 'RIFF');
    datos.setUint32(4, 36 + muestras * 2, true);
    texto(8, 'WAVE');
    texto(12, 'fmt ');
    datos.setUint32(16, 16, true);
    datos.setUint16(20, 1, true); // PCM
    datos.setUint16(22, 1, true); // mono
    datos.setUint32(24, MUESTRAS_POR_SEGUNDO, true);
    datos.setUint32(28, MUESTRAS_POR_SEGUNDO * 2, true);
    datos.setUint16(32, 2, true);
    datos.setUint16(34, 16, true);
    texto(36, 'data');
    datos.setUint32(40, muestras * 2, true);
    for (let i = 0; i < muestras; i++) {
      const envolvente = Math.min(1, i / 200, (muestras - i) / 600);
      const valor = Math.sin(2 * Math.PI * frecuencia * i / MUESTRAS_POR_SEGUNDO) * envolvente * volumen;
      datos.setInt16(44 + i * 2, Math.round(valor * 32767), true);
    }
    return new Blob([datos.buffer], { type: 'audio/wav' });
  }

  async function tocarConAudio(sonido) {
    const direccion = URL.createObjectURL(wavSeno(sonido));
    const audio = new Audio(direccion);
    audio.addEventListener('ended', () => URL.revokeObjectURL(direccion), { once: true });
    await audio.play();
  }

  // Devuelve por qué vía sonó: 'webaudio' o 'audio'.
  async function pitido(opciones = {}) {
    const sonido = { ...INICIO, ...opciones };
    const ctx = obtenerContexto();
    if (ctx) {
      await reanudar(ctx);
      if (ctx.state === 'running') {
        tocarConWebAudio(ctx, sonido);
        return 'webaudio';
      }
    }
    await tocarConAudio(sonido);
    return 'audio';
  }

  window.motorSonidos = { pitido };

  window.addEventListener('load', () => {
    pitido().then(
      (via) => console.log(`Motor de sonidos listo (pitido de inicio por ${via}).`),
      (e) => console.warn(`Motor de sonidos: no se pudo reproducir el pitido de inicio: ${e.message}`));
  });
})();
