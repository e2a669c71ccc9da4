'use strict';
// Replicador remoto: por ahora sólo se mantiene en marcha hasta que lo
// detengan.

const { log, vidaDelServicio } = require('./comun/proceso');

const INTERVALO_MS = 60 * 1000;

const latido = setInterval(() => {}, INTERVALO_MS);
vidaDelServicio('replicadorRemoto', () => clearInterval(latido)).registrar();

log('Replicador remoto en marcha.');
