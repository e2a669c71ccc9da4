// The updater facility's figures on a 200 MB package over a local HTTPS server
// (servidor.js): download throughput beside the curl program on the same
// server (discarding the bytes, and keeping them in memory), peak memory
// during the download, signature check time beside `minisign -V`, and how long
// dropping a download to a silent server takes. Run it in a private network
// namespace:  unshare -n bash -c 'ip link set lo up; ./actualizador_bench'
#include "platform/net/curl_updater.hpp"
#include "update/cliente.hpp"
#include "update/minisign.hpp"
#include "support/actualizaciones/entorno.hpp"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

using namespace vantorel;
using namespace vantorel::prueba;
using Reloj = std::chrono::steady_clock;

namespace {

constexpr std::size_t TAMANO = 200u << 20;
constexpr int VUELTAS = 3;
// Loopback throughput on a shared machine swings by a third from one round to
// the next, so downloads get more rounds than the other figures.
constexpr int VUELTAS_DESCARGA = 11;

double segundos(Reloj::duration d) { return std::chrono::duration<double>(d).count(); }

double mediana(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// kB from /proc/self/status.
long estado_kb(const std::string& campo) {
    std::ifstream in("/proc/self/status");
    std::string linea;
    while (std::getline(in, linea))
        if (linea.rfind(campo + ":", 0) == 0) return std::stol(linea.substr(campo.size() + 1));
    return -1;
}

void reiniciar_pico() { std::ofstream("/proc/self/clear_refs") << "5"; }

double cronometrar(const std::string& comando) {
    auto t0 = Reloj::now();
    sh(comando);
    return segundos(Reloj::now() - t0);
}

}  // namespace

int main() {
    auto dir = carpeta_temporal("vantorel-bench-actualizador");
    auto sitio = dir / "sitio";
    fs::create_directories(sitio);
    auto certs = crear_certificados(dir);
    auto llave = crear_llave(dir, "llave");
    {
        std::vector<unsigned char> datos(TAMANO);
        bytes_al_azar(datos.data(), datos.size());
        std::ofstream(sitio / "paquete.bin", std::ios::binary).write(reinterpret_cast<char*>(datos.data()), datos.size());
    }
    auto firma = firmar(llave, sitio / "paquete.bin", dir / "paquete.minisig");
    auto firma_legado = firmar(llave, sitio / "paquete.bin", dir / "paquete.legado.minisig", true);
    ServidorHttps servidor(sitio, certs, "127.0.0.1");
    auto url = "https://127.0.0.1:" + std::to_string(servidor.puerto()) + "/archivo/paquete.bin";

    UpdaterConfig c;
    c.endpoint = "https://127.0.0.1:" + std::to_string(servidor.puerto()) + "/archivo/latest.json";
    c.public_key_base64 = llave.publica_base64();
    c.extra_ca_file = certs.ca.string();
    c.running_version = "0.1.142";
    auto transporte = net::make_curl_updater(c);
    auto updater = std::make_unique<ClienteActualizaciones>(transporte);
    ActualizacionOfrecida u;
    u.url = url;
    u.firma = base64(firma);

    std::vector<double> curl_s, curl_memoria_s, transferencia_s, total_s, transporte_s;
    long rss_antes = 0, pico = 0;
    const std::string curl = "curl -s -o /dev/null --cacert " + q(certs.ca) + " " + url;
    // The same work as the facility: every byte kept in memory (a tmpfs file).
    const auto en_memoria = fs::path("/dev/shm") / dir.filename();
    const std::string curl_memoria = "curl -s -o " + q(en_memoria) + " --cacert " + q(certs.ca) + " " + url;
    cronometrar(curl);  // the file into the page cache, the server warmed up
    const auto del_actualizador = [&]() -> bool {
        reiniciar_pico();
        rss_antes = estado_kb("VmRSS");
        Reloj::time_point fin_transferencia;
        std::uint64_t recibido = 0;
        auto t0 = Reloj::now();
        auto d = updater->descargar(u, [&](std::uint64_t n, auto) { recibido += n; },
                                   [&] { fin_transferencia = Reloj::now(); });
        auto r = d->esperar(std::chrono::minutes(5));
        auto t1 = Reloj::now();
        if (!r || !*r || recibido != TAMANO) {
            std::fprintf(stderr, "la descarga falló: %s\n", r && !*r ? r->error().c_str() : "sin resultado");
            return false;
        }
        pico = std::max(pico, estado_kb("VmHWM"));
        transferencia_s.push_back(segundos(fin_transferencia - t0));
        total_s.push_back(segundos(t1 - t0));
        return true;
    };
    // The transport alone, no hash and no check: with its bytes kept in memory
    // as the launcher keeps them, or dropped as they arrive (beside curl -o
    // /dev/null that tells the transfer's own cost apart from keeping the bytes).
    std::vector<double> descarte_s;
    const auto transportar = [&](bool guardar, std::vector<double>& tiempos) -> bool {
        std::vector<std::uint8_t> bytes;
        std::size_t n = 0;
        std::mutex m;
        std::condition_variable cv;
        std::optional<Resultado<void>> fin;
        auto t0 = Reloj::now();
        auto t = transporte->fetch_package(
            url, false,
            [&](std::span<const std::uint8_t> p, std::optional<std::uint64_t> total) {
                n += p.size();
                if (!guardar) return true;
                if (total && bytes.capacity() < *total) bytes.reserve(*total);
                bytes.insert(bytes.end(), p.begin(), p.end());
                return true;
            },
            [&](Resultado<void> r) {
                std::lock_guard l(m);
                fin = std::move(r);
                cv.notify_all();
            });
        std::unique_lock l(m);
        cv.wait(l, [&] { return fin.has_value(); });
        auto t1 = Reloj::now();
        if (!*fin || n != TAMANO || (guardar && bytes.size() != TAMANO)) {
            std::fprintf(stderr, "la descarga sola falló: %s\n", *fin ? "largo distinto" : fin->error().c_str());
            return false;
        }
        tiempos.push_back(segundos(t1 - t0));
        return true;
    };
    const auto solo_transporte = [&] { return transportar(true, transporte_s); };
    const auto descartando = [&] { return transportar(false, descarte_s); };
    const std::vector<std::function<bool()>> medidas{
        solo_transporte,
        descartando,
        [&] { return curl_s.push_back(cronometrar(curl)), true; },
        [&] {
            curl_memoria_s.push_back(cronometrar(curl_memoria));
            fs::remove(en_memoria);
            return true;
        },
        del_actualizador,
    };
    // Whoever runs right after the tmpfs copy is freed pays for the kernel
    // compacting memory, so the order turns every round.
    for (int i = 0; i < VUELTAS_DESCARGA; ++i)
        for (std::size_t k = 0; k < medidas.size(); ++k)
            if (!medidas[(i + k) % medidas.size()]()) return 1;

    // Signature check alone, on bytes already in memory.
    std::vector<std::uint8_t> bytes(TAMANO);
    std::ifstream(sitio / "paquete.bin", std::ios::binary).read(reinterpret_cast<char*>(bytes.data()), bytes.size());
    auto clave = actualizacion::parse_public_key_base64(c.public_key_base64);
    std::vector<double> verificar_ph, verificar_lg, minisign_ph, minisign_lg;
    for (int i = 0; i < VUELTAS; ++i) {
        for (auto [texto, tiempos] : {std::pair{&firma, &verificar_ph}, std::pair{&firma_legado, &verificar_lg}}) {
            auto f = actualizacion::parse_signature_file(*texto);
            auto t0 = Reloj::now();
            auto ok = actualizacion::verify(*clave, *f, bytes);
            tiempos->push_back(segundos(Reloj::now() - t0));
            if (!ok) {
                std::fprintf(stderr, "la verificación falló: %s\n", ok.error().c_str());
                return 1;
            }
        }
        const auto v = "minisign -V -q -p " + q(llave.publica) + " -m " + q(sitio / "paquete.bin") + " -x ";
        minisign_ph.push_back(cronometrar(v + q(dir / "paquete.minisig")));
        minisign_lg.push_back(cronometrar(v + q(dir / "paquete.legado.minisig")));
    }

    // Dropping a download whose server never answers.
    std::vector<double> soltar_ms;
    for (int i = 0; i < VUELTAS; ++i) {
        ActualizacionOfrecida mudo = u;
        mudo.url = "https://127.0.0.1:" + std::to_string(servidor.puerto()) + "/mudo/" + std::to_string(i);
        auto d = updater->descargar(mudo, nullptr, nullptr);
        if (!servidor.vio("pedido /mudo/" + std::to_string(i))) return 1;
        auto t0 = Reloj::now();
        d.reset();
        soltar_ms.push_back(segundos(Reloj::now() - t0) * 1000);
    }

    const double mb = TAMANO / double(1 << 20);
    std::printf("paquete: %.0f MiB, HTTPS en 127.0.0.1 (node), mediana de %d vueltas (descargas) y %d (el resto)\n", mb,
                VUELTAS_DESCARGA, VUELTAS);
    std::printf("descarga con curl -o /dev/null      %7.3f s  %7.1f MiB/s\n", mediana(curl_s), mb / mediana(curl_s));
    std::printf("descarga con curl -o /dev/shm/...   %7.3f s  %7.1f MiB/s\n", mediana(curl_memoria_s),
                mb / mediana(curl_memoria_s));
    std::printf("descarga del actualizador (bytes)   %7.3f s  %7.1f MiB/s\n", mediana(transferencia_s),
                mb / mediana(transferencia_s));
    std::printf("actualizador / curl -o /dev/null    %7.2f×\n", mediana(curl_s) / mediana(transferencia_s));
    std::printf("descarga sola (transporte, bytes)   %7.3f s  %7.1f MiB/s\n", mediana(transporte_s),
                mb / mediana(transporte_s));
    std::printf("descarga sola, descartando los bytes %7.3f s  (curl -o /dev/null: %.2f×)\n", mediana(descarte_s),
                mediana(curl_s) / mediana(descarte_s));
    std::printf("descarga + verificación             %7.3f s\n", mediana(total_s));
    std::printf("(a) velocidad: curl -o /dev/shm / (descarga + verificación)   %5.2f×  (meta >= 0.95)\n",
                mediana(curl_memoria_s) / mediana(total_s));
    std::printf("(b) costo: (descarga + verificación) / descarga sola          %5.2f×  (meta <= 1.05)\n",
                mediana(total_s) / mediana(transporte_s));
    std::printf("RSS antes de descargar %ld MiB, pico durante la descarga %ld MiB (+%ld MiB)\n", rss_antes / 1024,
                pico / 1024, (pico - rss_antes) / 1024);
    std::printf("verificación ED (pre-hash) en memoria %7.3f s   minisign -V %7.3f s\n", mediana(verificar_ph),
                mediana(minisign_ph));
    std::printf("verificación Ed (legada)  en memoria  %7.3f s   minisign -V %7.3f s\n", mediana(verificar_lg),
                mediana(minisign_lg));
    std::printf("soltar una descarga sin respuesta     %7.3f ms\n", mediana(soltar_ms));
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
