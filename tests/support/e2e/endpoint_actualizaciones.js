// The update endpoint of the self-update test: HTTPS on 127.0.0.1:PUERTO,
// the manifest at /actualizaciones/latest.json and packages under /paquetes/,
// read from CARPETA on every request; /paquetes/mudo is read and never
// answered. Prints "escuchando" once it listens and "pedido RUTA" for every
// request.
// Usage: node endpoint_actualizaciones.js CARPETA CERT KEY PUERTO
const fs = require('fs');
const https = require('https');
const path = require('path');

const [carpeta, cert, key, puerto] = process.argv.slice(2);

https
  .createServer({ cert: fs.readFileSync(cert), key: fs.readFileSync(key) }, (req, res) => {
    console.log('pedido ' + req.url);
    if (req.url === '/paquetes/mudo') return;
    let archivo = null;
    if (req.url === '/actualizaciones/latest.json') archivo = path.join(carpeta, 'latest.json');
    else if (req.url.startsWith('/paquetes/')) archivo = path.join(carpeta, path.basename(req.url));
    if (!archivo || !fs.existsSync(archivo)) {
      res.writeHead(404, { 'Content-Type': 'text/plain' });
      res.end('no está');
      return;
    }
    const datos = fs.readFileSync(archivo);
    res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': datos.length });
    res.end(datos);
  })
  .listen(Number(puerto), '127.0.0.1', () => console.log('escuchando'));
