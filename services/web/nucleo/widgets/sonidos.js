'use strict';
// Motor de sonidos: página oculta que reproduce efectos cortos sin que nadie
// toque nada (la ventana permite audio sin gesto). Usa Web Audio y, si el
// contexto no arranca, un <audio> con un WAV armado acá mismo. Escucha los
// avisos del núcleo (atajos de los widgets) por /widgets/eventos.
(() => {
  const ESPERA_REANUDAR_MS = 500;
  const MUESTRAS_POR_SEGUNDO = 22050;
  const INICIO = { frecuencia: 880, duracion: 0.12, volumen: 0.04 };
  // Dos tonos ascendentes, bien audibles, para confirmar un atajo.
  const ATAJO = [
    { frecuencia: 660, duracion: 0.11, volumen: 0.35 },
    { frecuencia: 990, duracion: 0.16, volumen: 0.35 },
  ];
  const PAUSA_ENTRE_TONOS = 0.03;
  const DIRECCION_EVENTOS = '/widgets/eventos';
  // EventSource reintenta solo tras un corte, pero no tras una respuesta de
  // error (por ejemplo mientras el núcleo se apaga): ahí se vuelve a abrir.
  const REABRIR_MS = 3000;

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

  // Los tonos suenan uno tras otro; cada uno empieza en su propio momento.
  function conInicios(tonos) {
    let inicio = 0;
    return tonos.map((tono) => {
      const conInicio = { ...tono, inicio };
      inicio += tono.duracion + PAUSA_ENTRE_TONOS;
      return conInicio;
    });
  }

  function tocarTonoConWebAudio(ctx, { frecuencia, duracion, volumen, inicio }) {
    const ahora = ctx.currentTime + inicio;
    const oscilador = ctx.createOscillator();
    const ganancia = ctx.createGain();
    oscilador.type = 'sine';
    oscilador.frequency.value = frecuencia;
    // Subida y caída cortas para que no haga clic; en el medio, volumen pleno.
    ganancia.gain.setValueAtTime(0.0001, ahora);
    ganancia.gain.exponentialRampToValueAtTime(volumen, ahora + 0.01);
    ganancia.gain.setValueAtTime(volumen, ahora + Math.max(0.01, duracion - 0.04));
    ganancia.gain.exponentialRampToValueAtTime(0.0001, ahora + duracion);
    oscilador.connect(ganancia).connect(ctx.destination);
    oscilador.start(ahora);
    oscilador.stop(ahora + duracion + 0.02);
  }

  function wavTonos(tonos) {
    const conInicio = conInicios(tonos);
    const ultimo = conInicio[conInicio.length - 1];
    const muestras = Math.round(MUESTRAS_POR_SEGUNDO * (ultimo.inicio + ultimo.duracion));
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
    for (const { frecuencia, duracion, volumen, inicio } of conInicio) {
      const desde = Math.round(MUESTRAS_POR_SEGUNDO * inicio);
      const cuantas = Math.min(Math.round(MUESTRAS_POR_SEGUNDO * duracion), muestras - desde);
      for (let i = 0; i < cuantas; i++) {
        const envolvente = Math.min(1, i / 200, (cuantas - i) / 600);
        const valor = Math.sin(2 * Math.PI * frecuencia * i / MUESTRAS_POR_SEGUNDO) * envolvente * volumen;
        datos.setInt16(44 + (desde + i) * 2, Math.round(valor * 32767), true);
      }
    }
    return new Blob([datos.buffer], { type: 'audio/wav' });
  }

  async function tocarConAudio(tonos) {
    const direccion = URL.createObjectURL(wavTonos(tonos));
    const audio = new Audio(direccion);
    audio.addEventListener('ended', () => URL.revokeObjectURL(direccion), { once: true });
    await audio.play();
  }

  // Devuelve por qué vía sonó: 'webaudio' o 'audio'.
  async function tocar(tonos) {
    const ctx = obtenerContexto();
    if (ctx) {
      await reanudar(ctx);
      if (ctx.state === 'running') {
        conInicios(tonos).forEach((tono) => tocarTonoConWebAudio(ctx, tono));
        return 'webaudio';
      }
    }
    await tocarConAudio(tonos);
    return 'audio';
  }

  function pitido(opciones = {}) {
    return tocar([{ ...INICIO, ...opciones }]);
  }

  function pitidoDeAtajo() {
    return tocar(ATAJO);
  }

  function alRecibirAtajo(ruta) {
    pitidoDeAtajo().then(
      (via) => console.log(`Motor de sonidos: atajo ${ruta} (pitido por ${via}).`),
      (e) => console.warn(`Motor de sonidos: atajo ${ruta}, pero no se pudo reproducir el pitido: ${e.message}`));
  }

  function escucharEventos() {
    const fuente = new EventSource(DIRECCION_EVENTOS);
    let avisadoCorte = false;
    fuente.addEventListener('open', () => {
      avisadoCorte = false;
      console.log('Motor de sonidos: conectado a los avisos del núcleo.');
    });
    fuente.addEventListener('message', (evento) => {
      let aviso;
      try {
        aviso = JSON.parse(evento.data);
      } catch (_) {
        console.warn(`Motor de sonidos: aviso ilegible del núcleo: ${evento.data}`);
        return;
      }
      if (aviso && aviso.tipo === 'atajo' && typeof aviso.ruta === 'string') alRecibirAtajo(aviso.ruta);
    });
    fuente.addEventListener('error', () => {
      if (fuente.readyState === EventSource.CLOSED) {
        console.warn('Motor de sonidos: el núcleo rechazó los avisos; se reintenta en unos segundos.');
        setTimeout(escucharEventos, REABRIR_MS);
      } else if (!avisadoCorte) {
        avisadoCorte = true;
        console.warn('Motor de sonidos: se cortaron los avisos del núcleo; reconectando.');
      }
    });
  }

  window.motorSonidos = { pitido, pitidoDeAtajo };

  escucharEventos();

  window.addEventListener('load', () => {
    pitido().then(
      (via) => console.log(`Motor de sonidos listo (pitido de inicio por ${via}).`),
      (e) => console.warn(`Motor de sonidos: no se pudo reproducir el pitido de inicio: ${e.message}`));
  });
})();
