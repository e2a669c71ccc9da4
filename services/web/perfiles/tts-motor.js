'use strict';
// Motor de texto a voz: página oculta que lee en voz alta con la síntesis de
// voz del navegador, sin gesto del usuario.
(() => {
  const disponible = 'speechSynthesis' in window && typeof window.SpeechSynthesisUtterance === 'function';

  if (!disponible) {
    console.warn('Motor de TTS: este navegador no tiene speechSynthesis; no se va a poder leer en voz alta.');
    window.motorTts = {
      disponible: false,
      hablar: () => Promise.reject(new Error('speechSynthesis no está disponible')),
      callar: () => {},
    };
    return;
  }

  const sintesis = window.speechSynthesis;
  let voces = sintesis.getVoices();
  // Las voces suelen llegar después de cargar la página.
  sintesis.addEventListener('voiceschanged', () => {
    voces = sintesis.getVoices();
  });

  function elegirVoz() {
    return voces.find((v) => v.lang === 'es-AR')
      || voces.find((v) => v.lang.toLowerCase().startsWith('es'))
      || null;
  }

  function hablar(texto, { volumen = 1, velocidad = 1, tono = 1 } = {}) {
    return new Promise((resolve, reject) => {
      const frase = new SpeechSynthesisUtterance(String(texto));
      const voz = elegirVoz();
      if (voz) frase.voice = voz;
      frase.lang = voz ? voz.lang : 'es-AR';
      frase.volume = volumen;
      frase.rate = velocidad;
      frase.pitch = tono;
      frase.onend = () => resolve();
      frase.onerror = (e) => reject(new Error(e.error || 'error de síntesis'));
      sintesis.speak(frase);
    });
  }

  function callar() {
    sintesis.cancel();
  }

  window.motorTts = { disponible: true, hablar, callar };
  console.log('Motor de TTS listo.');
})();
