// Keys and signatures for the Windows tests under Wine, which cannot run
// minisign: an HTTP server on 127.0.0.1 (an ephemeral port, printed as
// "puerto N") that runs minisign on the host's paths it is given.
//   /llave?pub=P&sec=S                   a new unencrypted key pair
//   /firmar?sec=S&m=M&x=X[&legado=1]     signs M into X (pre-hashed, or legacy)
const http = require('http');
const { execFileSync } = require('child_process');

const servidor = http.createServer((req, res) => {
  const u = new URL(req.url, 'http://localhost');
  const p = u.searchParams;
  try {
    if (u.pathname === '/llave') {
      execFileSync('minisign', ['-G', '-W', '-f', '-p', p.get('pub'), '-s', p.get('sec')], { stdio: 'ignore' });
    } else if (u.pathname === '/firmar') {
      const legado = p.get('legado') ? ['-l'] : [];
      execFileSync('minisign', ['-S', ...legado, '-s', p.get('sec'), '-m', p.get('m'), '-x', p.get('x'),
                                '-t', 'paquete de prueba'], { stdio: 'ignore' });
    } else {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200);
    res.end('ok');
  } catch (e) {
    res.writeHead(500);
    res.end(String(e));
  }
});

servidor.listen(0, '127.0.0.1', () => console.log('puerto ' + servidor.address().port));
