'use strict';
// The real nucleo, deaf to "apagarTodo": it serves and logs as always, but its
// standard input never reaches it, so a quit has to stop it by force. Goes in
// a test installation as nucleo.js, beside the real one renamed to
// nucleo_original.js.
const { PassThrough } = require('stream');
const readline = require('readline');

readline.createInterface({ input: process.stdin }).on('line', (linea) => {
  if (linea.trim() === 'apagarTodo') console.log('apagarTodo ignorado: este núcleo de prueba no se apaga solo.');
});
Object.defineProperty(process, 'stdin', { value: new PassThrough(), configurable: true, enumerable: true });

require('./nucleo_original.js');
