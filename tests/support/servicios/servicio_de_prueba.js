// A stand-in service for the launcher's tests. Copied under the three script
// names; what it does comes from PRUEBA_<NOMBRE> in its environment:
//   escuchar:PUERTO  listen; on "apagarTodo" close and exit 0
//   ignorar:PUERTO   listen; ignore "apagarTodo" and SIGTERM
//   caer             write "hola" CR LF on stderr, then exit with code 3
//   nietos           start two long-lived children, print their pids, stay
//   quieto           stay up
const path = require('path');
const net = require('net');
const { spawn } = require('child_process');

const nombre = path.basename(process.argv[1], '.js');
const modo = process.env['PRUEBA_' + nombre] || 'quieto';
const [accion, puerto] = modo.split(':');
console.log(`inicio ${nombre} ${accion} datos=${process.env.TOLVEXAR_DATOS} logs=${process.env.TOLVEXAR_LOGS} cwd=${process.cwd()}`);

const quedarse = () => setInterval(() => {}, 1 << 30);

if (accion === 'escuchar' || accion === 'ignorar') {
  const servidor = net.createServer((s) => s.end());
  servidor.listen(Number(puerto), '127.0.0.1');
  if (accion === 'ignorar') process.on('SIGTERM', () => {});
  let entrada = '';
  process.stdin.on('data', (d) => {
    entrada += d;
    if (accion === 'escuchar' && entrada.includes('apagarTodo\n')) {
      console.log('recibido apagarTodo');
      servidor.close(() => process.exit(0));
    }
  });
  quedarse();
} else if (accion === 'caer') {
  process.stderr.write('hola\r\n');
  setTimeout(() => process.exit(3), 50);
} else if (accion === 'nietos') {
  const pids = [0, 1].map(() => spawn('sleep', ['1000'], { stdio: 'ignore' }).pid);
  console.log('nietos ' + pids.join(' '));
  quedarse();
} else {
  quedarse();
}
