'use strict';
// Página de ingreso de la ventana principal. La ventana no tiene marco: la
// barra de título de la página la mueve, la maximiza y la cierra con los
// comandos de ventana del lanzador. Abierta en un navegador común no hay
// lanzador, y esos botones no hacen nada.
(() => {
  const lanzador = window.__VANTOREL__ || null;

  const formulario = document.getElementById('ingreso');
  const mensaje = document.getElementById('mensaje');
  const mensajeJuegos = document.getElementById('mensaje-juegos');

  function avisar(elemento, texto, esError) {
    elemento.textContent = texto;
    elemento.classList.toggle('error', esError);
  }

  // El lanzador rechaza con un texto; cualquier otra cosa viene de la página.
  const textoDe = (error) => (error instanceof Error ? error.message : String(error));

  // --- Barra de título ---------------------------------------------------------

  function ventana(accion) {
    if (!lanzador) return;
    lanzador.window[accion]().catch((error) => {
      console.warn(`La ventana no pudo hacer ${accion}: ${textoDe(error)}`);
    });
  }

  const ACCIONES = { minimizar: 'minimize', maximizar: 'toggleMaximize', cerrar: 'close' };
  for (const boton of document.querySelectorAll('.boton-ventana')) {
    boton.addEventListener('click', () => ventana(ACCIONES[boton.dataset.accion]));
  }

  // El doble clic se decide en el segundo mousedown y no con `dblclick`: una
  // vez empezado el arrastre, el sistema se queda con el puntero y ese
  // evento puede no llegar nunca.
  document.querySelector('.barra-titulo').addEventListener('mousedown', (evento) => {
    if (evento.button !== 0 || evento.target.closest('button')) return;
    evento.preventDefault();
    ventana(evento.detail >= 2 ? 'toggleMaximize' : 'startDragging');
  });

  // --- Ingreso -----------------------------------------------------------------

  formulario.addEventListener('submit', (evento) => {
    evento.preventDefault();
    const faltan = ['usuario', 'clave']
      .map((nombre) => formulario.elements[nombre])
      .filter((campo) => campo.value.trim() === '');
    for (const campo of formulario.querySelectorAll('input')) campo.removeAttribute('aria-invalid');
    if (faltan.length > 0) {
      faltan.forEach((campo) => campo.setAttribute('aria-invalid', 'true'));
      faltan[0].focus();
      avisar(mensaje, 'Completá tu usuario y tu contraseña.', true);
      return;
    }
    avisar(mensaje, 'Por ahora no podés ingresar: el servicio de cuentas todavía no está disponible.', true);
  });

  // --- Juegos ------------------------------------------------------------------
  // Cada apertura lleva un pase nuevo de este mismo servidor; el núcleo, que
  // sirve el juego, lo comprueba.

  async function pedirPase() {
    let respuesta;
    try {
      respuesta = await fetch('/api/pase', { method: 'POST', cache: 'no-store' });
    } catch (_) {
      throw new Error('No se pudo pedir el pase: el servicio no responde.');
    }
    if (!respuesta.ok) {
      const detalle = (await respuesta.text().catch(() => '')).trim();
      throw new Error(detalle || `No se pudo pedir el pase (estado ${respuesta.status}).`);
    }
    const { pase } = await respuesta.json();
    if (typeof pase !== 'string') throw new Error('El servicio respondió un pase inválido.');
    return pase;
  }

  async function abrirJuego(boton) {
    if (!lanzador) {
      avisar(mensajeJuegos, 'Los juegos se abren desde la app de Vantorel.', true);
      return;
    }
    boton.disabled = true;
    avisar(mensajeJuegos, '', false);
    try {
      const pase = await pedirPase();
      await lanzador.invoke('abrir_juego_arcade', { juego: boton.dataset.juego, pase });
    } catch (error) {
      avisar(mensajeJuegos, textoDe(error), true);
    } finally {
      boton.disabled = false;
    }
  }

  for (const boton of document.querySelectorAll('.juego')) {
    boton.addEventListener('click', () => abrirJuego(boton));
  }

  // --- Actualización -------------------------------------------------------------
  // El lanzador no avisa nada por su cuenta: la página pregunta el estado cada
  // tanto y, durante la descarga, el progreso.

  const aviso = document.getElementById('actualizacion');
  const versiones = document.getElementById('versiones');
  const novedades = document.getElementById('novedades');
  const notas = document.getElementById('notas');
  const barra = document.getElementById('barra-descarga');
  const detalle = document.getElementById('detalle-descarga');
  const botonDescargar = document.getElementById('descargar');
  const botonInstalar = document.getElementById('instalar');
  const mensajeActualizacion = document.getElementById('mensaje-actualizacion');

  const mb = (bytes) => `${(bytes / 1048576).toFixed(1)} MB`;

  function mostrarProgreso(p, fase) {
    barra.hidden = p.intento === 0;
    if (p.total) {
      barra.max = p.total;
      barra.value = p.recibido;
    } else {
      barra.removeAttribute('value');
    }
    const cuanto = p.total ? `${mb(p.recibido)} de ${mb(p.total)}` : mb(p.recibido);
    if (fase === 'descargada') detalle.textContent = `${cuanto} · firma verificada, lista para instalar`;
    else if (p.intento === 0) detalle.textContent = '';
    else if (p.terminado) detalle.textContent = `${cuanto} · verificando la firma`;
    else detalle.textContent = `${cuanto} · intento ${p.intento} de 3`;
  }

  function mostrarEstado(e) {
    aviso.hidden = e === null;
    if (e === null) return;
    versiones.textContent = `Tenés la ${e.actual}; ya salió la ${e.nueva}.`;
    novedades.hidden = !e.notas;
    notas.textContent = e.notas || '';
    botonDescargar.hidden = e.fase === 'descargada';
    botonDescargar.disabled = e.fase === 'descargando';
    botonInstalar.hidden = e.fase !== 'descargada';
  }

  async function consultar() {
    const [estado, progreso] = await Promise.all([
      lanzador.invoke('estado_actualizacion'),
      lanzador.invoke('progreso_descarga'),
    ]);
    mostrarEstado(estado);
    if (estado && estado.fase !== 'disponible') mostrarProgreso(progreso, estado.fase);
    else barra.hidden = true;
    return estado;
  }

  let consultando = null;
  function seguir(cadaMs) {
    clearInterval(consultando);
    consultando = setInterval(() => consultar().catch(() => {}), cadaMs);
  }

  async function accion(boton, comando, textoMientras) {
    boton.disabled = true;
    avisar(mensajeActualizacion, textoMientras, false);
    seguir(250);
    try {
      await lanzador.invoke(comando);
      avisar(mensajeActualizacion, '', false);
    } catch (error) {
      avisar(mensajeActualizacion, textoDe(error), true);
    } finally {
      boton.disabled = false;
      seguir(15000);
      consultar().catch(() => {});
    }
  }

  if (lanzador) {
    botonDescargar.addEventListener('click', () =>
      accion(botonDescargar, 'descargar_actualizacion', 'Descargando la actualización...'));
    botonInstalar.addEventListener('click', () =>
      accion(botonInstalar, 'aplicar_actualizacion_descargada', 'Cerrando los servicios para instalar...'));
    consultar().catch(() => {});
    seguir(15000);
  }
})();
