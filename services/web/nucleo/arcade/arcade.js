'use strict';
// Lo que comparten los juegos: el lienzo a la medida de la ventana, el
// cursor (atrapado mientras se juega), el récord guardado y el ciclo de
// cuadros con sus estados. Cada juego pone sólo sus reglas y su dibujo.
window.Arcade = (() => {
  const COLORES = {
    fondo: '#101116',
    superficie: '#181a21',
    borde: '#2a2c36',
    texto: '#98989f',
    claro: '#f2f2f5',
    acento: '#ff465c',
    oro: '#ffc857',
  };
  // Un cuadro muy largo (pestaña oculta, ventana arrastrada) no debe hacer
  // saltar el juego.
  const PASO_MAXIMO_S = 0.05;

  const lanzador = window.__VANTOREL__ || null;

  // En un navegador común no hay lanzador; y si el lanzador se niega, se
  // juega igual con el cursor suelto.
  function cursor(accion, ...argumentos) {
    if (!lanzador) return;
    try {
      Promise.resolve(lanzador.window[accion](...argumentos)).catch(() => {});
    } catch (_) { /* sin puente en este marco */ }
  }

  function recordGuardado(clave) {
    try {
      return Number(localStorage.getItem(clave)) || 0;
    } catch (_) {
      return 0;
    }
  }

  function guardarRecord(clave, valor) {
    try {
      localStorage.setItem(clave, String(valor));
    } catch (_) { /* sin almacenamiento: el récord dura lo que la página */ }
  }

  // juego: { claveRecord, reiniciar(ancho, alto), avanzar(dt, entrada) → 'fin'
  // o nada, dibujar(ctx, ancho, alto), puntaje(), mensajes: { titulo, ayuda } }
  function iniciar(lienzo, juego) {
    const ctx = lienzo.getContext('2d');
    let ancho = 0;
    let alto = 0;
    let estado = 'espera'; // espera · jugando · pausa · fin
    let anterior = null;
    let record = recordGuardado(juego.claveRecord);
    const entrada = { x: null, izquierda: false, derecha: false };

    function medir() {
      const escala = window.devicePixelRatio || 1;
      ancho = Math.max(1, window.innerWidth);
      alto = Math.max(1, window.innerHeight);
      lienzo.width = Math.round(ancho * escala);
      lienzo.height = Math.round(alto * escala);
      ctx.setTransform(escala, 0, 0, escala, 0, 0);
      if (juego.redimensionar) juego.redimensionar(ancho, alto);
    }

    function cambiar(nuevo) {
      estado = nuevo;
      document.body.classList.toggle('jugando', nuevo === 'jugando');
      cursor('setCursorGrab', nuevo === 'jugando');
    }

    function empezar() {
      if (estado === 'jugando') return;
      if (estado !== 'pausa') {
        juego.reiniciar(ancho, alto);
        // El puntero arranca en el centro, donde empieza el jugador.
        cursor('setCursorPosition', Math.round(ancho / 2), Math.round(alto / 2));
        entrada.x = ancho / 2;
      }
      anterior = null;
      cambiar('jugando');
    }

    function pausar() {
      if (estado === 'jugando') cambiar('pausa');
    }

    function terminar() {
      const puntos = juego.puntaje();
      if (puntos > record) {
        record = puntos;
        guardarRecord(juego.claveRecord, record);
      }
      cambiar('fin');
    }

    function cartel(titulo, lineas) {
      ctx.fillStyle = 'rgba(16, 17, 22, 0.78)';
      ctx.fillRect(0, 0, ancho, alto);
      ctx.textAlign = 'center';
      ctx.textBaseline = 'middle';
      ctx.fillStyle = COLORES.claro;
      ctx.font = '700 42px system-ui, sans-serif';
      ctx.fillText(titulo, ancho / 2, alto / 2 - 50);
      ctx.font = '16px system-ui, sans-serif';
      lineas.forEach((linea, i) => {
        ctx.fillStyle = i === 0 ? COLORES.acento : COLORES.texto;
        ctx.fillText(linea, ancho / 2, alto / 2 + 6 + i * 28);
      });
    }

    function marcador() {
      ctx.textBaseline = 'top';
      ctx.textAlign = 'right';
      ctx.fillStyle = COLORES.texto;
      ctx.font = '14px system-ui, sans-serif';
      ctx.fillText(`Récord ${juego.formatear(Math.max(record, juego.puntaje()))}`, ancho - 16, 16);
    }

    function cuadro(ahora) {
      const dt = anterior === null ? 0 : Math.min(PASO_MAXIMO_S, (ahora - anterior) / 1000);
      anterior = ahora;
      if (estado === 'jugando' && juego.avanzar(dt, entrada) === 'fin') terminar();
      juego.dibujar(ctx, ancho, alto);
      marcador();
      const { titulo, ayuda } = juego.mensajes;
      if (estado === 'espera') cartel(titulo, ['Hacé clic para empezar', ayuda]);
      if (estado === 'pausa') cartel('Pausa', ['Hacé clic para seguir', 'Esc o P para pausar']);
      if (estado === 'fin') {
        cartel('Fin del juego', [`Hiciste ${juego.formatear(juego.puntaje())}`,
          'Hacé clic o tocá Enter para jugar de nuevo']);
      }
      requestAnimationFrame(cuadro);
    }

    lienzo.addEventListener('mousedown', (evento) => {
      if (evento.button === 0) empezar();
    });
    window.addEventListener('mousemove', (evento) => { entrada.x = evento.clientX; });
    const TECLAS = { ArrowLeft: 'izquierda', KeyA: 'izquierda', ArrowRight: 'derecha', KeyD: 'derecha' };
    window.addEventListener('keydown', (evento) => {
      if (TECLAS[evento.code]) {
        entrada[TECLAS[evento.code]] = true;
        // Con teclas, el mouse deja de mandar hasta que se vuelva a mover.
        entrada.x = null;
        evento.preventDefault();
      } else if (evento.code === 'Escape' || evento.code === 'KeyP') {
        if (estado === 'jugando') pausar();
        else if (evento.code === 'KeyP' && estado === 'pausa') empezar();
      } else if ((evento.code === 'Enter' || evento.code === 'Space') && estado !== 'jugando') {
        evento.preventDefault();
        empezar();
      }
    });
    window.addEventListener('keyup', (evento) => {
      if (TECLAS[evento.code]) entrada[TECLAS[evento.code]] = false;
    });
    // Sin foco no hay teclas ni cursor atrapado: mejor en pausa.
    window.addEventListener('blur', pausar);
    document.addEventListener('visibilitychange', () => {
      if (document.hidden) pausar();
    });
    window.addEventListener('resize', medir);

    medir();
    juego.reiniciar(ancho, alto);
    requestAnimationFrame(cuadro);
  }

  const azar = (minimo, maximo) => minimo + Math.random() * (maximo - minimo);
  const limitar = (valor, minimo, maximo) => Math.max(minimo, Math.min(maximo, valor));

  return { iniciar, COLORES, azar, limitar };
})();
