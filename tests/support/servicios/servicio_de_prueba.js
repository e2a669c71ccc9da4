// A stand-in service for the launcher's tests. Copied under the three script
// names; what it does comes from PRUEBA_<NOMBRE> in its environment:
//   escuchar:PUERTO  listen; on "apagarTodo" close and exit 0
//   ignorar:PUERTO   listen; ignore "apagarTodo" and SIGTERM
//   nieto-ignorar:PUERTO  start a grandchild, print "nieto PID", then as ignorar
//   caer             write "hola" CR LF on stderr, then exit with code 3
//   nietos           start two long-lived children, print their pids, stay
//   quieto           stay up
//   nieto-escuchar:PUERTO  start a grandchild that holds the output pipes and
//                    shrugs off SIGTERM, print "nieto PID", then as escuchar
//   nieto-caer:PUERTO      start a grandchild that holds the output pipes,
//                    shrugs off SIGTERM and listens on PUERTO (it prints
//                    "nieto PID escuchando" or "nieto PID: puerto ocupado");
//                    once it answered, exit with code 3
const path = require('path');
const net = require('net');
const { spawn } = require('child_process');

const nombre = path.basename(process.argv[1], '.js');
const modo = process.env['PRUEBA_' + nombre] || 'quieto';
const [accion, puerto] = modo.split(':');
console.log(`inicio ${nombre} ${accion} datos=${process.env.TOLVEXAR_DATOS} logs=${process.env.TOLVEXAR_LOGS} cwd=${process.cwd()}`);

const quedarse = () => setInterval(() => {}, 1 << 30);

const NIETO = `
process.on('SIGTERM', () => {});
const puerto = Number(process.argv[1]);
const avisar = (texto) => process.send(texto, () => process.disconnect());
if (!puerto) {
  avisar('nieto ' + process.pid);
} else {
  const servidor = require('net').createServer((s) => s.end());
  servidor.on('error', () => avisar('nieto ' + process.pid + ': puerto ocupado'));
  servidor.listen(puerto, '127.0.0.1', () => avisar('nieto ' + process.pid + ' escuchando'));
}
setInterval(() => {}, 1 << 30);
`;

// The grandchild's stdout and stderr are the service's own pipes.
function lanzarNieto(puertoDelNieto, alAvisar) {
  const nieto = spawn(process.execPath, ['-e', NIETO, String(puertoDelNieto || 0)],
    { stdio: ['ignore', 'inherit', 'inherit', 'ipc'] });
  nieto.once('message', (texto) => {
    console.log(texto);
    alAvisar();
  });
}

if (accion === 'nieto-caer') {
  lanzarNieto(puerto, () => setTimeout(() => process.exit(3), 50));
  quedarse();
} else if (['escuchar', 'ignorar', 'nieto-escuchar', 'nieto-ignorar'].includes(accion)) {
  if (accion.startsWith('nieto-')) lanzarNieto(0, () => {});
  const ignora = accion.endsWith('ignorar');
  const servidor = net.createServer((s) => s.end());
  servidor.listen(Number(puerto), '127.0.0.1');
  if (ignora) process.on('SIGTERM', () => {});
  let entrada = '';
  process.stdin.on('data', (d) => {
    entrada += d;
    if (!ignora && entrada.includes('apagarTodo\n')) {
      console.log('recibido apagarTodo');
      servidor.close(() => process.exit(0));
    }
  });
  quedarse();
} else if (accion === 'caer') {
  process.stderr.write('hola\r\n');
  setTimeout(() => process.exit(3), 50);
} else if (accion === 'nietos') {
  // Windows has no sleep program: a node that waits instead.
  const [programa, args] = process.platform === 'win32'
    ? [process.execPath, ['-e', 'setInterval(() => {}, 1 << 30)']] : ['sleep', ['1000']];
  const pids = [0, 1].map(() => spawn(programa, args, { stdio: 'ignore' }).pid);
  console.log('nietos ' + pids.join(' '));
  quedarse();
} else {
  quedarse();
}
