// Self-update end to end: a launcher built against a local HTTPS endpoint
// (its CA made here, its package signed here by the minisign program) finds
// the offer at start, refuses a package that does not match its signature,
// downloads the signed one from the login page, and hands over to the
// installer only after every service has stopped.
#include "support/e2e/escenario.hpp"
#include "support/actualizaciones/entorno.hpp"
#include "support/archivos.hpp"
#include "support/e2e/sondas.hpp"

#include <nlohmann/json.hpp>

#include <csignal>
#include <fstream>
#include <map>

#include <sys/stat.h>

#include <unistd.h>

using namespace vantorel::e2e;
using vantorel::prueba::Certificados;
using vantorel::prueba::diferencias;
using vantorel::prueba::foto;
using vantorel::prueba::ServidorHttps;

namespace {

constexpr std::uint16_t PUERTO_ENDPOINT = 3443;

int sh(const std::string& comando) { return std::system(("{ " + comando + "; } >/dev/null 2>&1").c_str()); }

std::string leer_salida(const std::string& comando) {
    std::string salida;
    FILE* p = popen(comando.c_str(), "r");
    char buf[4096];
    while (auto n = fread(buf, 1, sizeof buf, p)) salida.append(buf, n);
    pclose(p);
    return salida;
}

std::string base64_de(const fs::path& archivo) {
    std::string salida;
    FILE* p = popen(("base64 -w0 " + archivo.string()).c_str(), "r");
    char buf[4096];
    while (auto n = fread(buf, 1, sizeof buf, p)) salida.append(buf, n);
    pclose(p);
    return salida;
}

class Actualizacion : public ::testing::Test {
protected:
    void SetUp() override {
        const char* act = std::getenv("VANTOREL_PRUEBA_ACT");
        ASSERT_TRUE(act) << "VANTOREL_PRUEBA_ACT no está definida";
        base = act;
        ASSERT_NO_FATAL_FAILURE(preparar(inst));
        ASSERT_TRUE(x.abierta());
        sitio = inst.raiz / "sitio";
        fs::create_directories(sitio);

        // The endpoint's CA, written where this build of the launcher trusts it.
        ASSERT_EQ(sh("cd " + sitio.string() +
                     " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2"
                     " -subj /CN=CA-de-prueba -keyout ca.key -out ca.pem"
                     " && openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=localhost"
                     " -keyout servidor.key -out servidor.csr"
                     " && printf 'subjectAltName=DNS:localhost,IP:127.0.0.1' > san.ext"
                     " && openssl x509 -req -in servidor.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2"
                     " -extfile san.ext -out servidor.pem && cp ca.pem " + (base / "ca.pem").string()),
                  0);

        ASSERT_NO_FATAL_FAILURE(preparar_paquete());

        try {
            endpoint = std::make_unique<ServidorHttps>(
                sitio, Certificados{sitio / "ca.pem", sitio / "servidor.pem", sitio / "servidor.key"}, "127.0.0.1",
                PUERTO_ENDPOINT, fs::canonical(inst.recursos / "node"));
        } catch (const std::exception& e) {
            FAIL() << e.what();
        }

        ASSERT_EQ(sondas.error(), "");
        ASSERT_EQ(sondas.inyectar(inst, PAGINA_PRINCIPAL), "");
        // The updater's private folder for the installer goes with the installation.
        auto entorno = inst.entorno();
        fs::create_directories(inst.raiz / "tmp");
        entorno.push_back("TMPDIR=" + (inst.raiz / "tmp").string());
        // As root, the program folder gets a mount of its own in a private
        // namespace, so that it can be made read-only for this launcher alone.
        std::vector<std::string> orden{inst.ejecutable().string()};
        if (::geteuid() == 0)
            orden = {"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh", "-c",
                     "/usr/bin/mount --bind \"$0\" \"$0\" && exec \"$1\"", inst.recursos.string(),
                     inst.ejecutable().string()};
        lanzador = Hijo::lanzar(orden, entorno, inst.raiz / "salida.txt");
        ASSERT_NO_FATAL_FAILURE(esperar_arranque(inst, x, lanzador, r));
        ASSERT_TRUE(sondas.esperar_carga(PAGINA_PRINCIPAL)) << leer_archivo(inst.log());
    }

    // The installer records how many of the installation's services it
    // found running, then its arguments.
    virtual void preparar_paquete() {
        marca = inst.raiz / "instalado.txt";
        fs::create_directories(inst.raiz / "instalador");
        std::ofstream(inst.raiz / "instalador" / "instalar.sh")
            << "#!/bin/sh\n"
            << "n=$(for d in /proc/[0-9]*; do tr '\\0' ' ' < $d/cmdline 2>/dev/null; echo; done | grep -c '"
            << inst.recursos.string() << "/[a-zA-Z]*[.]js')\n"
            << "{ echo \"servicios $n\"; printf '%s\\n' \"$@\"; } > '" << marca.string() << ".tmp'\n"
            << "mv '" << marca.string() << ".tmp' '" << marca.string() << "'\n";
        fs::permissions(inst.raiz / "instalador" / "instalar.sh", fs::perms::owner_all);
        ASSERT_EQ(sh("makeself --quiet --nox11 " + (inst.raiz / "instalador").string() + " " +
                     (sitio / "instalador.run").string() + " 'Vantorel 9.9.9' ./instalar.sh"),
                  0);
        ASSERT_EQ(sh("minisign -S -s " + (base / "clave.sec").string() + " -m " + (sitio / "instalador.run").string() +
                     " -x " + (sitio / "instalador.run.minisig").string() + " -t 'Vantorel 9.9.9'"),
                  0);
        // A copy with one byte changed, served under the same signature.
        fs::copy_file(sitio / "instalador.run", sitio / "alterado.run");
        {
            std::fstream f(sitio / "alterado.run", std::ios::in | std::ios::out | std::ios::binary);
            f.seekp(-1, std::ios::end);
            f.put('\x01');
        }
        escribir_manifiesto("alterado.run");
    }

    void escribir_manifiesto(const std::string& paquete) {
        nlohmann::json m{{"version", "9.9.9"},
                         {"notes", "Arreglos para los lives"},
                         {"pub_date", "2026-12-14T09:00:00Z"},
                         {"platforms",
                          {{"linux-x86_64-run",
                            {{"url", "https://localhost:" + std::to_string(PUERTO_ENDPOINT) + "/paquetes/" + paquete},
                             {"signature", base64_de(sitio / "instalador.run.minisig")}}}}}};
        std::ofstream(sitio / "latest.json.tmp") << m.dump();
        fs::rename(sitio / "latest.json.tmp", sitio / "latest.json");
    }

    // The program folder, writable or not for the launcher (root is refused by
    // a read-only mount, anyone else by the folder's mode).
    bool solo_lectura(bool si) {
        if (::geteuid() == 0)
            return sh("/usr/bin/nsenter -t " + std::to_string(lanzador.pid()) + " -m /usr/bin/mount -o remount,bind," +
                      (si ? "ro " : "rw ") + inst.recursos.string()) == 0;
        std::error_code ec;
        fs::permissions(inst.recursos, si ? fs::perms(0555) : fs::perms(0755), ec);
        return !ec;
    }

    std::size_t pedidos_al_endpoint(const std::string& ruta) {
        return endpoint->cuantas("pedido " + ruta);
    }

    Json llamar(const std::string& comando, Json args = Json::object()) {
        auto informe = sondas.llamar(PAGINA_PRINCIPAL, Json::array({{{"cmd", comando}, {"args", args}}}), LIMITE);
        if (!informe) return Json{{"ok", false}, {"error", "la página no informó"}};
        return (*informe)["resultados"][0];
    }

    fs::path base, sitio, marca;
    Instalacion inst{fs::path(std::getenv("VANTOREL_PRUEBA_ACT") ? std::getenv("VANTOREL_PRUEBA_ACT") : "") / "bin" /
                     "Vantorel"};
    Pantalla x;
    Sondas sondas;
    std::unique_ptr<ServidorHttps> endpoint;
    Hijo lanzador;
    EnMarcha r;
};

}  // namespace

TEST_F(Actualizacion, OfertaFirmaYTraspasoAlInstalador) {
    ASSERT_TRUE(inst.esperar_linea(mensaje_igual("Actualización disponible: 0.1.142 -> 9.9.9")))
        << leer_archivo(inst.log());
    EXPECT_EQ(llamar("estado_actualizacion"),
              (Json{{"ok", true},
                    {"valor",
                     {{"actual", "0.1.142"}, {"nueva", "9.9.9"}, {"notas", "Arreglos para los lives"},
                      {"fase", "disponible"}}}}));

    // The updater facility's own commands answer its own shapes and leave the launcher's values alone.
    auto chequeo = llamar("updater.check");
    ASSERT_TRUE(chequeo.value("ok", false)) << chequeo.dump();
    const auto& d = chequeo["valor"];
    std::vector<std::string> claves;
    for (const auto& [k, v] : d.items()) claves.push_back(k);
    EXPECT_EQ(claves, (std::vector<std::string>{"body", "currentVersion", "date", "rawJson", "rid", "version"}));
    EXPECT_EQ(d["currentVersion"], "0.1.142");
    EXPECT_EQ(d["version"], "9.9.9");
    EXPECT_EQ(d["date"], "2026-12-14T09:00:00Z");
    EXPECT_EQ(d["body"], "Arreglos para los lives");
    EXPECT_EQ(d["rawJson"]["platforms"]["linux-x86_64-run"]["url"],
              "https://localhost:" + std::to_string(PUERTO_ENDPOINT) + "/paquetes/alterado.run");
    auto bajada = llamar("updater.download", {{"rid", d["rid"]}});
    EXPECT_FALSE(bajada.value("ok", true)) << bajada.dump();  // the changed package
    EXPECT_EQ(llamar("progreso_descarga")["valor"]["intento"], 0);
    EXPECT_EQ(llamar("resources.close", {{"rid", d["rid"]}}), (Json{{"ok", true}, {"valor", nullptr}}));
    auto cerrado = llamar("updater.install", {{"rid", d["rid"]}});
    EXPECT_FALSE(cerrado.value("ok", true)) << cerrado.dump();

    // The changed package is refused with the updater's own error; nothing is kept.
    auto alterado = llamar("descargar_actualizacion");
    ASSERT_FALSE(alterado.value("ok", true)) << alterado.dump();
    EXPECT_EQ(llamar("estado_actualizacion")["valor"]["fase"], "disponible");
    auto progreso = llamar("progreso_descarga")["valor"];
    EXPECT_EQ(progreso["terminado"], true);
    EXPECT_EQ(progreso["intento"], 1);
    EXPECT_EQ(progreso["recibido"], fs::file_size(sitio / "alterado.run"));

    // A page that opens twenty file dialogs and hangs nine downloads of its own
    // holds none of the launcher's threads: a game window still opens, and the
    // launcher's own download below goes on under its watchdog.
    escribir_manifiesto("mudo");
    auto mudo = llamar("updater.check");
    ASSERT_TRUE(mudo.value("ok", false)) << mudo.dump();
    escribir_manifiesto("alterado.run");
    Json lanzadas = Json::array();
    for (int i = 0; i < 20; ++i)
        lanzadas.push_back({{"cmd", "dialog.open"}, {"args", {{"options", {{"title", "Diálogo de prueba"}}}}}});
    for (int i = 0; i < 9; ++i)
        lanzadas.push_back({{"cmd", "updater.download"}, {"args", {{"rid", mudo["valor"]["rid"]}}}});
    ASSERT_TRUE(sondas.informe_de(sondas.ordenar(PAGINA_PRINCIPAL, {{"tipo", "lanzar"}, {"llamadas", lanzadas}})));
    ASSERT_TRUE(esperar_que([&] { return x.ventanas("Diálogo de prueba").size() == 20; }, LIMITE))
        << x.ventanas("Diálogo de prueba").size();
    ASSERT_TRUE(esperar_que([&] { return pedidos_al_endpoint("/paquetes/mudo") == 9; }, LIMITE))
        << endpoint->salida();
    auto pase = pase_nuevo();
    ASSERT_TRUE(pase);
    EXPECT_EQ(llamar("abrir_juego_arcade", {{"juego", "lluvia_de_cajas"}, {"pase", *pase}}),
              (Json{{"ok", true}, {"valor", nullptr}}));

    // The offer was read at start; its address now serves the signed package.
    fs::copy_file(sitio / "instalador.run", sitio / "alterado.run", fs::copy_options::overwrite_existing);
    EXPECT_EQ(llamar("descargar_actualizacion"), (Json{{"ok", true}, {"valor", nullptr}}));
    auto tamano = fs::file_size(sitio / "instalador.run");
    EXPECT_EQ(llamar("progreso_descarga")["valor"],
              (Json{{"recibido", tamano}, {"total", tamano}, {"terminado", true}, {"intento", 1}}));
    EXPECT_EQ(llamar("estado_actualizacion")["valor"]["fase"], "descargada");
    EXPECT_TRUE(inst.esperar_linea(
        mensaje_igual("Actualización descargada y firma verificada (" + std::to_string(tamano) + " bytes).")));

    // A program folder this user cannot write: refused before anything stops,
    // with what to do; the same services keep running and the package waits.
    auto antes = servicios_iniciados(inst.lineas_log());
    ASSERT_EQ(antes.size(), 3u);
    ASSERT_TRUE(solo_lectura(true));
    auto rechazo = llamar("aplicar_actualizacion_descargada");
    ASSERT_TRUE(solo_lectura(false));
    const std::string motivo = ::geteuid() == 0 ? "sistema de archivos de solo lectura" : "sin permiso de escritura";
    EXPECT_EQ(rechazo,
              (Json{{"ok", false},
                    {"error", "No se puede instalar la actualización porque este usuario no puede escribir en la "
                              "carpeta del programa, " + inst.recursos.string() + " (" + motivo +
                                  "): si instalaste Vantorel con el paquete del sistema, actualizalo con el gestor de "
                                  "paquetes del sistema, y si no, volvé a instalarlo para tu usuario con el instalador "
                                  "de Vantorel."}}));
    EXPECT_EQ(llamar("estado_actualizacion")["valor"]["fase"], "descargada");
    EXPECT_EQ(servicios_iniciados(inst.lineas_log()), antes);
    for (const auto& [clave, pid] : antes) EXPECT_TRUE(vivo(pid)) << clave;
    EXPECT_FALSE(primera(inst.lineas_log(), mensaje_igual("Cerrando Minecraft/TikTok/Node antes de aplicar la "
                                                          "actualización...")));

    // Installing: the services stop, the installer starts detached, the launcher ends with 0.
    r.hijos = hijos_de(lanzador.pid());
    sondas.ordenar(PAGINA_PRINCIPAL,
                   {{"tipo", "llamadas"}, {"llamadas", Json::array({{{"cmd", "aplicar_actualizacion_descargada"},
                                                                     {"args", Json::object()}}})}});
    auto st = lanzador.esperar(LIMITE);
    ASSERT_TRUE(salio_con(st, 0)) << describir_estado(st) << "\n" << leer_archivo(inst.log());
    ASSERT_TRUE(esperar_que([&] { return fs::exists(marca); }, LIMITE)) << leer_archivo(inst.log());
    auto lineas = inst.lineas_log();
    auto cerrando = primera(lineas, mensaje_igual("Cerrando Minecraft/TikTok/Node antes de aplicar la actualización..."));
    auto aplicando = primera(lineas, mensaje_igual("Aplicando la actualización descargada..."));
    ASSERT_TRUE(cerrando && aplicando) << leer_archivo(inst.log());
    EXPECT_LT(*cerrando, *aplicando);
    // Not one service was running when the installer started.
    for (const auto& [clave, pid] : servicios_iniciados(lineas)) EXPECT_FALSE(vivo(pid)) << clave;
    EXPECT_TRUE(leer_archivo(marca).starts_with("servicios 0\n")) << leer_archivo(marca);
}

namespace {

// The real package: this test build of the launcher with the services and
// the packaged Node.js, made by scripts/release under the label 9.9.9 (the
// running version is compiled in, so the same build stands for the newer
// one), and installed by its own installer into the test's home before the
// launcher starts from there.
class ActualizacionInstalada : public Actualizacion {
protected:
    void preparar_paquete() override {
        const fs::path proyecto = fs::path(std::getenv("VANTOREL_TEST_DIR")).parent_path();
        const fs::path bin_servicios = std::getenv("VANTOREL_BIN_DIR");
        auto bin = inst.raiz / "bin";
        fs::create_directories(bin);
        fs::create_symlink(base / "bin" / "Vantorel", bin / "Vantorel");
        for (const char* f : {"nucleo.js", "gestorPerfiles.js", "replicadorRemoto.js", "comun", "web"})
            fs::create_symlink(bin_servicios / f, bin / f);
        ASSERT_EQ(sh((proyecto / "scripts/release").string() + " --clave " + (base / "clave.sec").string() +
                     " --publica " + (base / "clave.pub").string() + " --url-base https://localhost:" +
                     std::to_string(PUERTO_ENDPOINT) + "/paquetes --notas 'Arreglos para los lives' --bin " +
                     bin.string() + " --salida " + sitio.string() + " --version 9.9.9"),
                  0);
        paquete = sitio / "Vantorel-9.9.9-linux-x86_64.run";
        ASSERT_TRUE(fs::exists(paquete));
        // The installation the launcher then runs from, made by the installer.
        std::string entorno;
        for (auto& e : inst.entorno()) entorno += "'" + e + "' ";
        ASSERT_EQ(sh("env -i " + entorno + "PATH=/usr/bin:/bin sh " + paquete.string() +
                     " --nox11 --accept -- --pasivo --destino " + inst.recursos.string()),
                  0);
        ASSERT_EQ(leer_archivo(inst.recursos / "node"), leer_archivo(proyecto / "binaries/node"));
    }

    fs::path logs() const { return inst.log().parent_path(); }

    // Downloads the package from the login page and applies it; the launcher
    // ends with 0 and `aplicando` is the index of its "Aplicando..." line.
    void aplicar(std::size_t& aplicando) {
        ASSERT_TRUE(inst.esperar_linea(mensaje_igual("Actualización disponible: 0.1.142 -> 9.9.9")))
            << leer_archivo(inst.log());
        auto bajada = llamar("descargar_actualizacion");
        ASSERT_EQ(bajada, (Json{{"ok", true}, {"valor", nullptr}})) << bajada.dump();
        sondas.ordenar(PAGINA_PRINCIPAL,
                       {{"tipo", "llamadas"}, {"llamadas", Json::array({{{"cmd", "aplicar_actualizacion_descargada"},
                                                                         {"args", Json::object()}}})}});
        auto st = lanzador.esperar(LIMITE);
        ASSERT_TRUE(salio_con(st, 0)) << describir_estado(st) << "\n" << leer_archivo(inst.log());
        auto i = primera(inst.lineas_log(), mensaje_igual("Aplicando la actualización descargada..."));
        ASSERT_TRUE(i) << leer_archivo(inst.log());
        aplicando = *i;
    }

    // The launcher the installer started again: its start lines after the
    // hand-over, its three services and its main window, shown by a process
    // that is not the old one. Its pid.
    void esperar_vuelta(std::size_t aplicando, pid_t& nuevo) {
        auto despues = [&] {
            auto l = inst.lineas_log();
            return std::vector<std::string>(l.begin() + std::min(aplicando, l.size()), l.end());
        };
        ASSERT_TRUE(esperar_que([&] { return servicios_iniciados(despues()).size() == 3; }, 2 * LIMITE))
            << leer_archivo(inst.log()) << "\ninstalador.log:\n" << leer_archivo(logs() / "instalador.log");
        auto lineas = despues();
        auto version = primera(lineas, mensaje_igual("Vantorel 0.1.142"));
        auto recursos = primera(lineas, mensaje_igual("Recursos en: " + inst.recursos.string()));
        ASSERT_TRUE(version && recursos) << leer_archivo(inst.log());
        EXPECT_LT(*recursos, *version);
        std::optional<Window> w;
        ASSERT_TRUE(esperar_que(
            [&] {
                w = x.unica("Vantorel");
                return w && x.visible(*w) && x.pid(*w) && *x.pid(*w) != lanzador.pid();
            },
            LIMITE))
            << describir_ventanas(x);
        nuevo = *x.pid(*w);
        EXPECT_TRUE(vivo(nuevo));
        for (const auto& [clave, pid] : servicios_iniciados(lineas)) EXPECT_TRUE(vivo(pid)) << clave;
        EXPECT_TRUE(puerto_acepta(PUERTO_NUCLEO));
        EXPECT_TRUE(puerto_acepta(PUERTO_PERFILES));
        // The package's private folder is gone; the log stays with the launcher's.
        EXPECT_TRUE(esperar_que(
            [&] {
                for (auto& e : fs::directory_iterator(inst.raiz / "tmp"))
                    if (e.path().filename().string().starts_with("vantorel-")) return false;
                return true;
            },
            LIMITE))
            << leer_salida("find " + (inst.raiz / "tmp").string());
    }

    // The restarted launcher is nobody's child here: it goes by signal, its
    // services after it.
    void terminar(pid_t nuevo) {
        ::kill(nuevo, SIGTERM);
        EXPECT_TRUE(esperar_que([&] { return !vivo(nuevo); }, LIMITE));
        EXPECT_TRUE(esperar_que([&] { return !puerto_acepta(PUERTO_NUCLEO) && !puerto_acepta(PUERTO_PERFILES); },
                                LIMITE));
    }

    fs::path paquete;
};

}  // namespace

// The real flow on a per-user install: download, hand-over, install, and the
// new launcher back with its services and its main window.
TEST_F(ActualizacionInstalada, VuelveConLaVersionNueva) {
    auto anterior = leer_archivo(inst.recursos / "web/perfiles/login.html");  // with the probe in it
    std::size_t aplicando = 0;
    ASSERT_NO_FATAL_FAILURE(aplicar(aplicando));
    pid_t nuevo = 0;
    ASSERT_NO_FATAL_FAILURE(esperar_vuelta(aplicando, nuevo));

    auto registro = leer_archivo(logs() / "instalador.log");
    EXPECT_NE(registro.find("instalando Vantorel 9.9.9 (tolvexar) en " + inst.recursos.string()), std::string::npos)
        << registro;
    EXPECT_NE(registro.find("Vantorel 9.9.9 quedó instalado en " + inst.recursos.string()), std::string::npos)
        << registro;
    EXPECT_NE(registro.find("Abriendo " + (inst.recursos / "Vantorel").string()), std::string::npos) << registro;
    // The package's files replaced the installed ones: the page lost the probe.
    EXPECT_NE(leer_archivo(inst.recursos / "web/perfiles/login.html"), anterior);
    EXPECT_EQ(leer_archivo(inst.recursos / "web/perfiles/login.html"),
              leer_archivo(fs::path(std::getenv("VANTOREL_BIN_DIR")) / "web/perfiles/login.html"));
    ASSERT_NO_FATAL_FAILURE(terminar(nuevo));
}

// An install that fails (a folder where the package writes a file) leaves
// every old file byte for byte, and the old launcher comes back.
TEST_F(ActualizacionInstalada, UnaInstalacionFallidaDejaLaAnteriorYLaVuelveAAbrir) {
    auto estorbo = inst.recursos / "web/nucleo/arcade/timon.js";
    fs::remove(estorbo);
    fs::create_directories(estorbo);
    std::ofstream(estorbo / "dentro.txt") << "algo\n";
    auto antes = foto(inst.recursos);
    auto cargas = sondas.cargas(PAGINA_PRINCIPAL).size();

    std::size_t aplicando = 0;
    ASSERT_NO_FATAL_FAILURE(aplicar(aplicando));
    pid_t nuevo = 0;
    ASSERT_NO_FATAL_FAILURE(esperar_vuelta(aplicando, nuevo));

    EXPECT_EQ(diferencias(antes, foto(inst.recursos)), "");
    auto registro = leer_archivo(logs() / "instalador.log");
    EXPECT_NE(registro.find("timon.js es una carpeta"), std::string::npos) << registro;
    EXPECT_NE(registro.find("la instalación anterior quedó como estaba"), std::string::npos) << registro;
    EXPECT_NE(registro.find("Abriendo " + (inst.recursos / "Vantorel").string()), std::string::npos) << registro;
    EXPECT_EQ(registro.find("quedó instalado"), std::string::npos) << registro;
    // The old page, probe included, is what the main window shows again, and it reaches the launcher.
    EXPECT_TRUE(esperar_que([&] { return sondas.cargas(PAGINA_PRINCIPAL).size() > cargas; }, LIMITE));
    EXPECT_EQ(llamar("estado_actualizacion")["valor"]["actual"], "0.1.142");
    ASSERT_NO_FATAL_FAILURE(terminar(nuevo));
}
