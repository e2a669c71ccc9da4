// The update hand-over on a per-user install, timed on the real programs
// (run it under `xvfb-run -a`, in a network namespace of its own):
//
//   reinicio_actualizacion [corridas=5]
//
// Once: a local HTTPS update endpoint, and the package that scripts/release
// makes of the launcher built against it (labelled 9.9.9). Per run: a fresh
// installation made by that package's installer, the launcher started from
// it, the package downloaded from the login page and applied; measured from
// the "Aplicando la actualización descargada..." line reaching the log to the
// restarted launcher's main window mapped. Then the installer alone: the
// whole program folder installed over an existing one, from the .run (with
// its checksum and unpacking) and from its unpacked script.
#include "support/actualizaciones/entorno.hpp"
#include "support/e2e/lanzador.hpp"
#include "support/e2e/procesos.hpp"
#include "support/e2e/sondas.hpp"
#include "support/x11.hpp"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <iostream>

using namespace vantorel::e2e;

namespace {

// Measures how long an update restart takes and how long the installer takes by itself. main calls
// preparar once to build the package and start the endpoint, then una_corrida for each restart,
// and finally times the installer in its two forms before printing the medians. Entorno carries
// the paths and the endpoint through those steps, and must outlive the runs because each launcher
// gets its update from that endpoint. Runs go one after another and wait for the launcher's ports
// to be free; the first failure ends the program.
constexpr std::uint16_t PUERTO_ENDPOINT = 3443;

double ms(Reloj::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The braces make the redirection cover a whole && chain; without them only its last command would
// be silenced. The result is the raw status of std::system, so callers just compare it with 0.
int sh(const std::string& comando) { return std::system(("{ " + comando + "; } >/dev/null 2>&1").c_str()); }

// Works on its own copy because it sorts. An even count averages the two middle values: 10, 20,
// 30, 40 gives 25, while 10, 20, 30 gives 20.
double mediana(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// v must not be empty, since both iterators are dereferenced. main guarantees it: corridas is at
// least 1 and a failed run returns before printing.
void fila(const std::string& que, const std::vector<double>& v) {
    auto [mn, mx] = std::minmax_element(v.begin(), v.end());
    std::printf("%-62s mediana %8.0f ms  (mín %.0f, máx %.0f, n=%zu)\n", que.c_str(), mediana(v), *mn, *mx, v.size());
}

// dir is the temporary tree that holds sitio, paquete and extraido; act is a folder from the
// build, with the launcher and the signing keys, and must be set before preparar.
struct Entorno {
    fs::path dir, sitio, paquete, extraido, act;
    std::unique_ptr<vantorel::prueba::ServidorHttps> endpoint;
};

bool preparar(Entorno& e, const fs::path& bin) {
    std::string plantilla = (fs::temp_directory_path() / "vantorel-bench-reinicio-XXXXXX").string();
    // mkdtemp writes the final name over the X's in place, so e.dir can be assigned only
    // afterwards.
    if (!mkdtemp(plantilla.data())) return false;
    e.dir = plantilla;
    e.sitio = e.dir / "sitio";
    fs::create_directories(e.sitio);
    // A short-lived test CA signs the server's certificate. The subjectAltName is needed because
    // TLS clients match the host against it, and the package address uses localhost. The cd
    // affects only the child shell.
    if (sh("cd " + e.sitio.string() +
           " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2"
           " -subj /CN=CA-de-prueba -keyout ca.key -out ca.pem"
           " && openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=localhost"
           " -keyout servidor.key -out servidor.csr && printf 'subjectAltName=DNS:localhost,IP:127.0.0.1' > san.ext"
           " && openssl x509 -req -in servidor.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2"
           " -extfile san.ext -out servidor.pem && cp ca.pem " + (e.act / "ca.pem").string()) != 0)
        return false;
    // A folder of links that pairs the launcher from act with the remaining program files from
    // bin, so the package carries the launcher that knows the local endpoint.
    auto armado = e.dir / "bin";
    fs::create_directories(armado);
    fs::create_symlink(e.act / "bin" / "Vantorel", armado / "Vantorel");
    for (const char* f : {"nucleo.js", "gestorPerfiles.js", "replicadorRemoto.js", "comun", "web"})
        fs::create_symlink(bin / f, armado / f);
    if (sh(std::string(VANTOREL_RAIZ) + "/scripts/release --clave " + (e.act / "clave.sec").string() + " --publica " +
           (e.act / "clave.pub").string() + " --url-base https://localhost:" + std::to_string(PUERTO_ENDPOINT) +
           "/paquetes --bin " + armado.string() + " --salida " + e.sitio.string() + " --version 9.9.9") != 0)
        return false;
    e.paquete = e.sitio / "Vantorel-9.9.9-linux-x86_64.run";
    e.extraido = e.dir / "extraido";
    // --noexec unpacks without installing, which leaves instalar.sh ready to be timed without the
    // .run around it.
    if (sh("sh " + e.paquete.string() + " --noexec --nox11 --target " + e.extraido.string()) != 0) return false;
    try {
        // Both a missing node and a server that cannot start arrive as exceptions, turned here
        // into the same false as the other failures.
        e.endpoint = std::make_unique<vantorel::prueba::ServidorHttps>(
            e.sitio, vantorel::prueba::Certificados{e.sitio / "ca.pem", e.sitio / "servidor.pem", e.sitio / "servidor.key"},
            "127.0.0.1", PUERTO_ENDPOINT, fs::canonical(bin / "node"));
    } catch (const std::exception& ex) {
        std::fprintf(stderr, "%s\n", ex.what());
        return false;
    }
    return true;
}

// Quotes each entry so that the shell keeps it as one word: A=x y and B=1 become 'A=x y' 'B=1'
// with a trailing space.
std::string comillas(const std::vector<std::string>& v) {
    std::string t;
    for (auto& s : v) t += "'" + s + "' ";
    return t;
}

// One hand-over; the milliseconds from the "Aplicando" line to the new main window.
std::optional<double> una_corrida(Entorno& e, Pantalla& x, std::string& error) {
    Instalacion inst(e.act / "bin" / "Vantorel");
    Sondas sondas;
    // The comma stores the message in error and then yields nullopt; the other failure exits use
    // the same form.
    if (!inst.error().empty()) return error = inst.error(), std::nullopt;
    if (!esperar_que(libre_para_arrancar, LIMITE)) return error = "puertos ocupados", std::nullopt;
    // env -i drops the caller's environment, so the installer sees just the installation's own
    // variables and a plain PATH.
    if (sh("env -i " + comillas(inst.entorno()) + "PATH=/usr/bin:/bin sh " + e.paquete.string() +
           " --nox11 --accept -- --pasivo --destino " + inst.recursos.string()) != 0)
        return error = "no se pudo instalar", std::nullopt;
    // Has to come after the installer, which writes the page, and before the launch, so that the
    // first load already carries the probe.
    if (auto r = sondas.inyectar(inst, PAGINA_PRINCIPAL); !r.empty()) return error = r, std::nullopt;
    auto entorno = inst.entorno();
    fs::create_directories(inst.raiz / "tmp");
    entorno.push_back("TMPDIR=" + (inst.raiz / "tmp").string());
    Hijo lanzador = Hijo::lanzar({inst.ejecutable().string()}, entorno, inst.raiz / "salida.txt");
    if (!sondas.esperar_carga(PAGINA_PRINCIPAL, LIMITE))
        return error = "la página principal no cargó", std::nullopt;
    if (!inst.esperar_linea(mensaje_igual("Actualización disponible: 0.1.142 -> 9.9.9")))
        return error = "sin oferta", std::nullopt;
    auto bajada = sondas.llamar(PAGINA_PRINCIPAL, Json::array({{{"cmd", "descargar_actualizacion"}, {"args", Json::object()}}}));
    if (!bajada || !(*bajada)["resultados"][0].value("ok", false)) return error = "no se descargó", std::nullopt;

    // Only lines past this count are searched: with 40 lines already logged, the search starts at
    // index 40. The min below keeps the range valid if the log has become shorter.
    const auto lineas_antes = inst.lineas_log().size();
    // Sent without waiting for a report, because the clock must start at the log line and this
    // page goes away with the old launcher.
    sondas.ordenar(PAGINA_PRINCIPAL, {{"tipo", "llamadas"},
                                      {"llamadas", Json::array({{{"cmd", "aplicar_actualizacion_descargada"},
                                                                 {"args", Json::object()}}})}});
    std::optional<Reloj::time_point> aplicando, ventana;
    const auto aplicar = mensaje_igual("Aplicando la actualización descargada...");
    // The instant is taken when the poll sees the line, so the short 2ms interval keeps that lag
    // small.
    esperar_que(
        [&] {
            auto l = inst.lineas_log();
            if (!primera(std::vector<std::string>(l.begin() + std::min(lineas_antes, l.size()), l.end()), aplicar))
                return false;
            aplicando = Reloj::now();
            return true;
        },
        LIMITE, 2ms);
    pid_t nuevo = 0;
    esperar_que(
        [&] {
            auto w = x.unica("Vantorel");
            if (!w || !x.visible(*w)) return false;
            auto p = x.pid(*w);
            // Old and new windows share a title, so only a visible window owned by another process
            // counts as the restarted launcher.
            if (!p || *p == lanzador.pid()) return false;
            nuevo = *p;
            ventana = Reloj::now();
            return true;
        },
        2 * LIMITE, 2ms);
    lanzador.esperar(LIMITE);
    // The restarted launcher is not held by a Hijo, so it is stopped by pid. The guard matters:
    // kill with pid 0 would signal this program's whole process group.
    if (nuevo > 0) {
        kill(nuevo, SIGTERM);
        esperar_que([&] { return !vivo(nuevo); }, LIMITE);
    }
    esperar_que(libre_para_arrancar, LIMITE);
    // Checked only after the clean-up above, so a run that missed one of the two instants still
    // stops a new launcher it found.
    if (!aplicando || !ventana) return error = "no volvió: " + leer_archivo(inst.log().parent_path() / "instalador.log"),
                                       std::nullopt;
    return ms(*ventana - *aplicando);
}

}  // namespace

int main(int argc, char** argv) {
    const int corridas = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const fs::path propia = fs::read_symlink("/proc/self/exe").parent_path();
    // The final 0 keeps a value the caller has already set.
    setenv("VANTOREL_BIN_DIR", propia.c_str(), 0);
    setenv("VANTOREL_TEST_DIR", VANTOREL_TESTS_DIR, 0);
    Pantalla x;
    if (!x.abierta()) {
        std::cerr << "no hay pantalla: correlo con xvfb-run -a " << argv[0] << "\n";
        return 2;
    }
    Entorno e;
    e.act = VANTOREL_PRUEBA_ACT;
    if (!preparar(e, propia)) {
        std::cerr << "no se pudo preparar el endpoint o el paquete en " << e.dir << "\n";
        return 1;
    }
    std::printf("paquete: %s (%.1f MB)\n", e.paquete.filename().c_str(), fs::file_size(e.paquete) / 1e6);

    std::vector<double> reinicios;
    for (int i = 0; i < corridas; ++i) {
        std::string error;
        auto t = una_corrida(e, x, error);
        if (!t) {
            std::cerr << "corrida " << i + 1 << ": " << error << "\n";
            return 1;
        }
        reinicios.push_back(*t);
    }

    // The installer alone, over an existing installation of the same files.
    std::vector<double> con_run, solo_guion;
    auto casa = e.dir / "casa";
    auto destino = e.dir / "programa";
    fs::create_directories(casa);
    // Points the installer's per-user files into the temporary tree instead of the real home.
    const std::string env = "env -u XDG_DATA_HOME HOME=" + casa.string() + " ";
    // Untimed first installation, so that the timed ones replace existing files.
    sh(env + "sh " + e.paquete.string() + " --nox11 --accept -- --pasivo --destino " + destino.string());
    for (int i = 0; i < corridas; ++i) {
        auto t0 = Reloj::now();
        if (sh(env + "sh " + e.paquete.string() + " --nox11 --accept -- --pasivo --destino " + destino.string()) != 0)
            return 1;
        // t1 closes one measurement and opens the next: instants 0, 900 and 1500 ms give 900 for
        // the .run and 600 for the script.
        auto t1 = Reloj::now();
        if (sh(env + "sh " + (e.extraido / "instalar.sh").string() + " --pasivo --destino " + destino.string()) != 0)
            return 1;
        auto t2 = Reloj::now();
        con_run.push_back(ms(t1 - t0));
        solo_guion.push_back(ms(t2 - t1));
    }
    std::string tamano;
    {
        FILE* p = popen(("du -sh " + destino.string() + " | cut -f1").c_str(), "r");
        char buf[64] = {};
        // If du cannot be run, tamano stays empty and the row is printed without a size.
        if (p && fgets(buf, sizeof buf, p)) tamano = buf;
        if (p) pclose(p);
        if (!tamano.empty() && tamano.back() == '\n') tamano.pop_back();
    }

    fila("\"Aplicando la actualización descargada...\" → ventana nueva", reinicios);
    fila("instalador completo (.run, " + tamano + ")", con_run);
    fila("solo instalar.sh (escribir .nuevo + renombrar)", solo_guion);
    fs::remove_all(e.dir);
    return 0;
}
