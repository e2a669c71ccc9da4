// The HTTPS server of the updater's tests and benchmarks, and the update
// endpoint of the self-update test (Node.js standard library).
// Usage: node servidor.js CARPETA CERT KEY HOST [PUERTO]
// Listens on PUERTO of HOST (an ephemeral one without it) and prints
// "puerto N". Serves files of CARPETA, read on every request; what it does
// comes from the request path:
//   /archivo/NOMBRE             the file, with Content-Length
//   /sin-largo/NOMBRE           the file in pieces, without Content-Length
//   /error/CODIGO               that HTTP status
//   /corte/BYTES/NOMBRE         announces the whole length, sends BYTES, drops the connection
//   /goteo/BYTES/MS/NOMBRE      the file, BYTES at once and BYTES more every MS milliseconds
//   /pausa/MS/NOMBRE            half the file, a pause of MS, the rest
//   /pausa-una-vez/MS/NOMBRE    the same the first time; the whole file afterwards
//   /mudo                       reads the request and never answers
//   /redirigir/N/NOMBRE         N redirections (302) in a row, then the file
//   /a-http/PUERTO/NOMBRE       a redirection to plain HTTP on PUERTO
//   /actualizaciones/NOMBRE     the file, as the endpoint serves a manifest
//   /paquetes/NOMBRE            the file, as the endpoint serves a package;
//                               /paquetes/mudo is read and never answered
// Prints "pedido RUTA" for each request and "cerrada RUTA" when the client
// closes a connection before the answer ended.
const fs = require('fs');
const https = require('https');
const path = require('path');

const [carpeta, cert, key, host, puerto = '0'] = process.argv.slice(2);
const pausados = new Set();
const archivo = (nombre) => path.join(carpeta, path.basename(nombre));

const servidor = https.createServer({ cert: fs.readFileSync(cert), key: fs.readFileSync(key) }, (req, res) => {
  const ruta = req.url;
  const partes = ruta.split('/').filter(Boolean);
  console.log('pedido ' + ruta);
  res.on('close', () => {
    if (!res.writableFinished) console.log('cerrada ' + ruta);
  });
  const tipo = { 'Content-Type': 'application/octet-stream' };
  try {
    switch (partes[0]) {
      case 'archivo': {
        const f = archivo(partes[1]);
        res.writeHead(200, { ...tipo, 'Content-Length': fs.statSync(f).size });
        fs.createReadStream(f).pipe(res);
        break;
      }
      case 'sin-largo': {
        const datos = fs.readFileSync(archivo(partes[1]));
        res.writeHead(200, tipo);
        for (let i = 0; i < datos.length; i += 1000) res.write(datos.subarray(i, i + 1000));
        res.end();
        break;
      }
      case 'error':
        res.writeHead(Number(partes[1]), { 'Content-Type': 'text/plain' });
        res.end('error ' + partes[1]);
        break;
      case 'corte': {
        const datos = fs.readFileSync(archivo(partes[2]));
        res.writeHead(200, { ...tipo, 'Content-Length': datos.length });
        res.write(datos.subarray(0, Number(partes[1])), () => setTimeout(() => req.socket.destroy(), 50));
        break;
      }
      case 'goteo': {
        const datos = fs.readFileSync(archivo(partes[3]));
        const paso = Number(partes[1]);
        res.writeHead(200, { ...tipo, 'Content-Length': datos.length });
        let i = 0;
        // The first piece goes out with the headers, so the gaps between
        // pieces are all MS, whatever the connection's set-up took.
        const gotear = () => {
          res.write(datos.subarray(i, i + paso));
          i += paso;
          if (i < datos.length) return false;
          res.end();
          return true;
        };
        if (gotear()) break;
        const t = setInterval(() => {
          if (gotear()) clearInterval(t);
        }, Number(partes[2]));
        res.on('close', () => clearInterval(t));
        break;
      }
      case 'pausa': {
        const datos = fs.readFileSync(archivo(partes[2]));
        const mitad = Math.floor(datos.length / 2);
        res.writeHead(200, { ...tipo, 'Content-Length': datos.length });
        res.write(datos.subarray(0, mitad));
        const t = setTimeout(() => res.end(datos.subarray(mitad)), Number(partes[1]));
        res.on('close', () => clearTimeout(t));
        break;
      }
      case 'pausa-una-vez': {
        const datos = fs.readFileSync(archivo(partes[2]));
        res.writeHead(200, { ...tipo, 'Content-Length': datos.length });
        if (pausados.has(ruta)) {
          res.end(datos);
          break;
        }
        pausados.add(ruta);
        const mitad = Math.floor(datos.length / 2);
        res.write(datos.subarray(0, mitad));
        const t = setTimeout(() => res.end(datos.subarray(mitad)), Number(partes[1]));
        res.on('close', () => clearTimeout(t));
        break;
      }
      case 'mudo':
        break;
      case 'redirigir': {
        const n = Number(partes[1]);
        if (n > 0) {
          res.writeHead(302, { Location: '/redirigir/' + (n - 1) + '/' + partes[2] });
          res.end();
          break;
        }
        const f = archivo(partes[2]);
        res.writeHead(200, { ...tipo, 'Content-Length': fs.statSync(f).size });
        fs.createReadStream(f).pipe(res);
        break;
      }
      case 'a-http':
        res.writeHead(302, { Location: 'http://localhost:' + partes[1] + '/archivo/' + partes[2] });
        res.end();
        break;
      case 'actualizaciones':
      case 'paquetes': {
        if (ruta === '/paquetes/mudo') break;
        const f = archivo(partes[1] || '');
        if (partes.length !== 2 || !fs.existsSync(f)) {
          res.writeHead(404, { 'Content-Type': 'text/plain' });
          res.end('no está');
          break;
        }
        const datos = fs.readFileSync(f);
        res.writeHead(200, { ...tipo, 'Content-Length': datos.length });
        res.end(datos);
        break;
      }
      default:
        res.writeHead(404);
        res.end();
    }
  } catch (e) {
    res.writeHead(500);
    res.end(String(e));
  }
});

servidor.listen(Number(puerto), host, () => console.log('puerto ' + servidor.address().port));
