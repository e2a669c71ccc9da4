'use strict';
// Página de ingreso. Los botones de la barra de título todavía no hacen
// nada: van a usar los comandos de ventana del lanzador.
(() => {
  const formulario = document.getElementById('ingreso');
  const mensaje = document.getElementById('mensaje');

  function avisar(texto, esError) {
    mensaje.textContent = texto;
    mensaje.classList.toggle('error', esError);
  }

  formulario.addEventListener('submit', (evento) => {
    evento.preventDefault();
    const faltan = ['usuario', 'clave']
      .map((nombre) => formulario.elements[nombre])
      .filter((campo) => campo.value.trim() === '');
    for (const campo of formulario.querySelectorAll('input')) campo.removeAttribute('aria-invalid');
    if (faltan.length > 0) {
      faltan.forEach((campo) => campo.setAttribute('aria-invalid', 'true'));
      faltan[0].focus();
      avisar('Completá tu usuario y tu contraseña.', true);
      return;
    }
    avisar('Por ahora no podés ingresar: el servicio de cuentas todavía no está disponible.', true);
  });
})();
