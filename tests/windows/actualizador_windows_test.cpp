// The update transport for real under Windows: WinHTTP against the HTTPS
// server of servidor.js, which a host-side fixture starts (with its
// certificates, package and manifest) and whose printed lines it keeps in
// servidor.log; and the installer's start with a real program.
#include "platform/windows/actualizador_windows.hpp"
#include "platform/windows/plataforma_windows.hpp"
#include "support/actualizaciones/entorno.hpp"
#include "update/cliente.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

using namespace vantorel;
using namespace vantorel::windows_backend;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Binary mode keeps line endings as they are, which the byte comparisons need. A file that is
// missing or cannot be opened gives an empty string, not an error.
std::string leer(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The fixture's folder, a host path seen through Wine's drive for "/".
fs::path entorno() {
    // An unset variable gives an empty path, which SetUp takes as the sign to skip.
    const char* c = std::getenv("VANTOREL_PRUEBA_ACT");
    if (!c) return {};
    std::string p = c;
    // For example "/tmp/x" becomes "Z:/tmp/x"; a path that does not begin with a slash is left
    // alone.
    if (p.rfind('/', 0) == 0) p = "Z:" + p;
    return fs::path(p);
}

// The port is pasted into URLs, so the line ending of the file has to go. A missing file yields an
// empty port.
std::string puerto(const char* archivo) {
    auto t = leer(entorno() / archivo);
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
    return t;
}

std::string base() { return "https://localhost:" + puerto("puerto_servidor"); }

// Waits for a line printed by the server, reading its log as it grows.
bool servidor_imprimio(const std::string& linea, std::chrono::seconds limite = 30s) {
    auto fin = std::chrono::steady_clock::now() + limite;
    while (std::chrono::steady_clock::now() < fin) {
        // Reads the whole file again on each pass and compares full lines, so a half-written line
        // does not match and is seen complete on a later pass.
        std::istringstream s(leer(entorno() / "servidor.log"));
        for (std::string l; std::getline(s, l);)
            if (l == linea) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// Returns an empty folder that exists; whatever was there under the same name is deleted first.
// The process id keeps separate runs apart.
fs::path carpeta_nueva(const std::string& nombre) {
    auto p = fs::temp_directory_path() / (nombre + "-" + std::to_string(::GetCurrentProcessId()));
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

// What one transfer delivered.
struct Recibido {
    std::mutex m;
    std::condition_variable cv;
    std::string bytes;
    std::vector<std::optional<std::uint64_t>> largos;
    // Counts the calls of both callbacks. It is atomic because the test reads it without taking
    // the mutex.
    std::atomic<int> llamadas{0};
    bool fin = false;
    Resultado<void> resultado;

    // The callbacks capture this, so the object must outlive the transfer. The tests declare it
    // before the transfer handle, which is then destroyed first.
    Updater::ChunkCallback trozo() {
        return [this](std::span<const std::uint8_t> d, std::optional<std::uint64_t> largo) {
            ++llamadas;
            std::lock_guard lock(m);
            bytes.append(reinterpret_cast<const char*>(d.data()), d.size());
            largos.push_back(largo);
            cv.notify_all();
            return true;
        };
    }
    Updater::DoneCallback termino() {
        return [this](Resultado<void> r) {
            ++llamadas;
            std::lock_guard lock(m);
            // The result is stored before fin is set, both under the mutex, so a waiter that sees
            // fin also sees the result. The tests then read the fields without locking, counting
            // on this being the last call.
            resultado = std::move(r);
            fin = true;
            cv.notify_all();
        };
    }
    bool esperar_fin(std::chrono::seconds limite = 60s) {
        std::unique_lock lock(m);
        return cv.wait_for(lock, limite, [&] { return fin; });
    }
    bool esperar_bytes(std::size_t n, std::chrono::seconds limite = 60s) {
        std::unique_lock lock(m);
        // The end of the transfer also wakes the wait, so a short one returns at once instead of
        // using up the limit. The size is tested again afterwards, so ending early with fewer than
        // n bytes gives false.
        return cv.wait_for(lock, limite, [&] { return bytes.size() >= n || fin; }) && bytes.size() >= n;
    }
};

struct ActualizadorWindows : ::testing::Test {
    void SetUp() override {
        if (entorno().empty() || !fs::exists(entorno() / "puerto_servidor")) GTEST_SKIP() << "sin el entorno del servidor";
    }
    UpdaterConfig config(const std::string& endpoint, bool con_ca = true) {
        UpdaterConfig c;
        c.endpoint = endpoint;
        c.running_version = "0.1.142";
        if (con_ca) c.extra_ca_file = (entorno() / "servidor-ca.pem").string();
        return c;
    }
    std::shared_ptr<Updater> actualizador(const std::string& endpoint = base() + "/actualizaciones/latest.json",
                                          bool con_ca = true) {
        return crear_actualizador_con(config(endpoint, con_ca));
    }
    std::string paquete() { return leer(entorno() / "archivos" / "paquete.bin"); }
};

TEST_F(ActualizadorWindows, TraeElManifiestoPorHttpsPorIpv4YPorLaConexionPorDefecto) {
    auto a = actualizador();
    ASSERT_TRUE(a->prepare());
    // Tries both the IPv4-only connection and the default one; each must deliver the manifest byte
    // for byte.
    for (bool ipv4 : {true, false}) {
        auto m = a->fetch_manifest({20s, ipv4});
        ASSERT_TRUE(m) << m.error();
        EXPECT_EQ(*m, leer(entorno() / "archivos" / "latest.json"));
    }
    // The order matters to this check: the key that names the installer type comes before the
    // general one.
    EXPECT_EQ(a->settings().platform_keys, (std::vector<std::string>{"windows-x86_64-nsis", "windows-x86_64"}));

    // A body past the cap (the package, 3 MB) is not taken as a manifest.
    auto grande = actualizador(base() + "/archivo/paquete.bin")->fetch_manifest({20s, false});
    ASSERT_FALSE(grande);
    EXPECT_EQ(grande.error(), "el manifiesto de actualizaciones es demasiado grande");
}

TEST_F(ActualizadorWindows, RechazaLoQueNoEsHttps) {
    auto http = actualizador("http://localhost:" + puerto("puerto_servidor") + "/actualizaciones/latest.json");
    auto p = http->prepare();
    // A plain HTTP endpoint is refused already in prepare, before any fetch.
    ASSERT_FALSE(p);
    EXPECT_NE(p.error().find("la dirección de actualizaciones no es HTTPS"), std::string::npos);

    struct Caso {
        std::string url;
    };
    // The first URL is plain HTTP from the start. The second is HTTPS itself and the server sends
    // it on to HTTP, so the rule has to be applied to redirect targets as well as to the address
    // given.
    for (const auto& caso : {Caso{"http://localhost:" + puerto("puerto_servidor") + "/archivo/paquete.bin"},
                             Caso{base() + "/a-http/" + puerto("puerto_servidor") + "/paquete.bin"}}) {
        Recibido r;
        // The handle t must be kept, since releasing it cuts the transfer. The updater is a
        // temporary that is gone after this statement, so the transfer has to go on without the
        // caller holding it.
        auto t = actualizador()->fetch_package(caso.url, false, r.trozo(), r.termino());
        ASSERT_TRUE(r.esperar_fin()) << caso.url;
        ASSERT_FALSE(r.resultado) << caso.url;
        EXPECT_NE(r.resultado.error().find("solo se aceptan direcciones HTTPS para el paquete"), std::string::npos)
            << r.resultado.error();
        EXPECT_TRUE(r.bytes.empty());
    }
}

TEST_F(ActualizadorWindows, SigueHastaCincoRedireccionesYNoSeis) {
    // Both sides of the limit: five redirects still deliver the whole package, the sixth ends in
    // an error with no bytes handed over.
    for (int n : {5, 6}) {
        Recibido r;
        auto t = actualizador()->fetch_package(base() + "/redirigir/" + std::to_string(n) + "/paquete.bin", false,
                                               r.trozo(), r.termino());
        ASSERT_TRUE(r.esperar_fin()) << n;
        if (n == 5) {
            ASSERT_TRUE(r.resultado) << r.resultado.error();
            EXPECT_EQ(r.bytes, paquete());
        } else {
            ASSERT_FALSE(r.resultado);
            EXPECT_NE(r.resultado.error().find("demasiadas redirecciones al pedir el paquete"), std::string::npos)
                << r.resultado.error();
            EXPECT_TRUE(r.bytes.empty());
        }
    }
}

TEST_F(ActualizadorWindows, ElChequeoSeCortaAlVencerSuTiempo) {
    // The server accepts the request on this path but sends no answer, so only the time limit can
    // end the call.
    auto a = actualizador(base() + "/mudo");
    auto antes = std::chrono::steady_clock::now();
    auto m = a->fetch_manifest({1500ms, true});
    auto duro = std::chrono::steady_clock::now() - antes;
    ASSERT_FALSE(m);
    EXPECT_NE(m.error().find("se agotó el tiempo de espera al pedir el manifiesto"), std::string::npos) << m.error();
    // The lower bound shows that the limit ended the wait and not an early connection error, with
    // 100 ms of slack for timers. The upper one is loose, for slow machines, and still shows that
    // the call does not hang.
    EXPECT_GE(duro, 1400ms);
    EXPECT_LT(duro, 15s);
}

TEST_F(ActualizadorWindows, LaDescargaLlegaEnTrozosConElLargoAnunciado) {
    auto esperado = paquete();
    struct Caso {
        std::string ruta;
        std::optional<std::uint64_t> largo;
    };
    // One answer announces its length and the other does not; in the second case each chunk must
    // carry an empty length, not zero or a guess.
    for (const auto& caso : {Caso{"/archivo/paquete.bin", esperado.size()}, Caso{"/sin-largo/paquete.bin", {}}}) {
        Recibido r;
        auto t = actualizador()->fetch_package(base() + caso.ruta, false, r.trozo(), r.termino());
        ASSERT_TRUE(r.esperar_fin()) << caso.ruta;
        ASSERT_TRUE(r.resultado) << r.resultado.error();
        EXPECT_EQ(r.bytes.size(), esperado.size());
        // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of binary data.
        EXPECT_TRUE(r.bytes == esperado);
        // More than one chunk shows that data is passed on as it arrives instead of being gathered
        // first.
        EXPECT_GT(r.largos.size(), 1u);
        for (auto& l : r.largos) EXPECT_EQ(l, caso.largo) << caso.ruta;
    }
    // An HTTP error is the transfer's error.
    Recibido r;
    auto t = actualizador()->fetch_package(base() + "/error/404", false, r.trozo(), r.termino());
    ASSERT_TRUE(r.esperar_fin());
    ASSERT_FALSE(r.resultado);
    EXPECT_EQ(r.resultado.error(), "el servidor de actualizaciones respondió HTTP 404 al pedir el paquete");
}

TEST_F(ActualizadorWindows, SoltarLaDescargaLaCortaYNoAvisaMas) {
    const std::string ruta = "/goteo/2000/20/paquete.bin";
    Recibido r;
    auto t = actualizador()->fetch_package(base() + ruta, false, r.trozo(), r.termino());
    // Waits until data is flowing, so that the release below hits a transfer in mid-course.
    ASSERT_TRUE(r.esperar_bytes(10000));
    t.reset();
    // Taken right after the release: by the time reset returns no callback may run any more,
    // because the object they write to could be destroyed next. Any later increase would be such a
    // late call.
    int llamadas = r.llamadas;
    // The server must notice the closed connection, so the release really ends the request and
    // does not just silence it. The wait also gives a late callback time to show up.
    EXPECT_TRUE(servidor_imprimio("cerrada " + ruta)) << leer(entorno() / "servidor.log");
    EXPECT_EQ(r.llamadas, llamadas);
    // A released transfer does not report its end either, so a caller must not wait for the done
    // callback after letting go.
    EXPECT_FALSE(r.fin);
}

TEST_F(ActualizadorWindows, RechazaUnCertificadoQueNoEsDeConfianza) {
    struct Caso {
        std::string url;
        bool con_ca;
    };
    // A CA that is not the trusted one; and the test CA itself when the build trusts none.
    for (const auto& caso : {Caso{"https://localhost:" + puerto("puerto_otro") + "/actualizaciones/latest.json", true},
                             Caso{base() + "/actualizaciones/latest.json", false}}) {
        auto m = actualizador(caso.url, caso.con_ca)->fetch_manifest({20s, false});
        ASSERT_FALSE(m) << caso.url;
        // Both cases give the same message: the transport does not tell an unknown CA from one it
        // was not given.
        EXPECT_NE(m.error().find("no se pudo establecer una conexión segura"), std::string::npos) << m.error();
    }
    auto sin_archivo = config(base() + "/actualizaciones/latest.json");
    // A CA file that is configured but cannot be read stops prepare, rather than being ignored
    // until some later connection fails.
    sin_archivo.extra_ca_file = (entorno() / "no-esta.pem").string();
    auto p = crear_actualizador_con(sin_archivo)->prepare();
    ASSERT_FALSE(p);
    EXPECT_NE(p.error().find("no se pudo leer el archivo de certificados"), std::string::npos);
}

// Finds a file beside the running test program, so the result does not depend on the current
// directory.
fs::path junto_a_la_prueba(const wchar_t* nombre) {
    wchar_t yo[MAX_PATH];
    ::GetModuleFileNameW(nullptr, yo, MAX_PATH);
    return fs::path(yo).parent_path() / nombre;
}

TEST(InstaladorWindows, ArrancaElInstaladorYTerminaElProceso) {
    auto instalacion = carpeta_nueva("vantorel-instalacion");
    auto temporal = carpeta_nueva("vantorel-temporal");
    auto salida = temporal / "linea.txt";
    ::SetEnvironmentVariableW(L"VANTOREL_PRUEBA_INSTALADOR", salida.c_str());

    UpdaterConfig c;
    c.endpoint = "https://localhost/actualizaciones/latest.json";
    c.install_dir = instalacion;
    c.temp_root = temporal;
    std::atomic<int> fin{-1};
    c.end_process = [&](int estado) { fin = estado; };
    auto a = crear_actualizador_con(c);
    ASSERT_TRUE(a->can_install());

    auto no_programa = a->start_installer({'#', '!', '/', 'b', 'i', 'n'});
    ASSERT_FALSE(no_programa);
    EXPECT_EQ(no_programa.error(), "el paquete descargado no es un instalador de Vantorel");
    EXPECT_EQ(fin, -1);

    auto bytes = leer(junto_a_la_prueba(L"instalador_de_prueba.exe"));
    ASSERT_FALSE(bytes.empty());
    std::vector<std::uint8_t> programa_bytes(bytes.begin(), bytes.end());

    // Where the installer cannot be written: an error, and the process goes on.
    auto sin_carpeta = c;
    sin_carpeta.temp_root = temporal / "no-esta";
    auto fallido = crear_actualizador_con(sin_carpeta)->start_installer(programa_bytes);
    ASSERT_FALSE(fallido);
    EXPECT_EQ(fallido.error().rfind("no se pudo crear la carpeta temporal del instalador (", 0), 0u) << fallido.error();
    EXPECT_EQ(fin, -1);
    auto r = a->start_installer(programa_bytes);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(fin, 0);

    auto limite = std::chrono::steady_clock::now() + 60s;
    while (!fs::exists(salida) && std::chrono::steady_clock::now() < limite) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(fs::exists(salida));
    std::istringstream s(leer(salida));
    std::string linea, carpeta;
    std::getline(s, linea);
    std::getline(s, carpeta);

    // The program sits alone in a new folder of the temporary root, and runs there.
    fs::path folder;
    for (auto& e : fs::directory_iterator(temporal))
        if (e.is_directory()) folder = e.path();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.filename().string().rfind("vantorel-actualizacion-", 0), 0u);
    EXPECT_TRUE(fs::equivalent(fs::path(carpeta), folder)) << carpeta;
    auto programa = folder / "Vantorel-instalador.exe";
    EXPECT_EQ(leer(programa), bytes);
    std::string esperada = "\"" + programa.string() + "\" /P /R /ESPERAR=" + std::to_string(::GetCurrentProcessId()) +
                           " /D=" + instalacion.string();
    EXPECT_EQ(linea, esperada);
}

TEST(InstaladorWindows, ArgumentosSegunElModo) {
    struct Caso {
        std::string modo;
        bool reiniciar;
        std::wstring esperado;  // empty: refused
    };
    // A space and an accented letter in the folder show that it passes through unquoted and
    // unchanged.
    const fs::path destino = L"C:\\Users\\Ana María\\AppData\\Local\\Vantorel";
    // Without a restart both /R and /ESPERAR go, so the 42 is not used. Any mode is not accepted:
    // "quiet" gives an error that names it.
    for (const auto& c : {Caso{"passive", true, L"/P /R /ESPERAR=42 /D=" + destino.wstring()},
                          Caso{"passive", false, L"/P /D=" + destino.wstring()}, Caso{"quiet", true, L""}}) {
        auto a = argumentos_instalador(c.modo, destino, c.reiniciar, 42);
        if (c.esperado.empty()) {
            ASSERT_FALSE(a);
            EXPECT_EQ(a.error(), "modo de instalación no soportado: " + c.modo);
        } else {
            ASSERT_TRUE(a) << a.error();
            EXPECT_EQ(*a, c.esperado);
        }
    }
}

TEST(InstaladorWindows, DiceQueCarpetaNoSirve) {
    auto temporal = carpeta_nueva("vantorel-temporal-2");
    auto falta = temporal / "no-esta";
    struct Caso {
        fs::path instalacion, temporal;
        std::string error;
    };
    // Just one of the two folders is missing in each case, and the message must say which one as
    // well as why.
    for (const auto& caso : {Caso{falta, temporal, "este usuario no puede escribir en la carpeta del programa"},
                             Caso{temporal, falta, "no se puede usar la carpeta temporal"}}) {
        auto r = comprobar_instalable(caso.instalacion, caso.temporal);
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().find(caso.error), std::string::npos) << r.error();
        EXPECT_NE(r.error().find("la carpeta no existe"), std::string::npos) << r.error();
    }
    // The program's own folder and the user's temporary folder, as the launcher asks.
    EXPECT_TRUE(comprobar_instalable({}, {}));
    // An iterator equal to the default one means an empty folder: the writing checks above left no
    // trial file behind.
    EXPECT_EQ(fs::directory_iterator(temporal), fs::directory_iterator());
}

}  // namespace

// The whole flow as the launcher runs it over this transport: the manifest
// offers the package, the download is checked against the trusted key as it
// arrives, and only verified bytes are started as the installer.
TEST_F(ActualizadorWindows, DelChequeoAlInstaladorSoloConLaClaveConfiada) {
    auto claves = prueba::carpeta_temporal("flujo");
    auto confiada = prueba::crear_llave(claves, "confiada");
    auto otra = prueba::crear_llave(claves, "otra");
    auto bytes = leer(junto_a_la_prueba(L"instalador_de_prueba.exe"));
    ASSERT_FALSE(bytes.empty());
    // Put in the folder the server hands files out from, so /archivo/flujo-instalador.exe delivers
    // it. Both cases offer this same package, and only the signature differs.
    auto paquete = entorno() / "archivos" / "flujo-instalador.exe";
    prueba::escribir(paquete, bytes);

    struct Caso {
        std::string nombre;
        // Points at one of the keys above, which live until the test ends.
        const prueba::Llave* firmante;
        bool instala;
    };
    for (const auto& c : {Caso{"otra", &otra, false}, Caso{"confiada", &confiada, true}}) {
        SCOPED_TRACE(c.nombre);
        auto firma = prueba::firmar(*c.firmante, paquete, claves / (c.nombre + ".minisig"));
        // Offers 0.2.0 against the running 0.1.142, so the check has an update to report. Only the
        // NSIS key is listed, which is enough to find the package.
        nlohmann::json manifiesto = {
            {"version", "0.2.0"},
            {"notes", "Arreglos"},
            {"pub_date", "2026-12-15T00:00:00Z"},
            {"platforms",
             {{"windows-x86_64-nsis",
               {{"url", base() + "/archivo/flujo-instalador.exe"}, {"signature", prueba::base64(firma)}}}}}};
        prueba::escribir(entorno() / "archivos" / ("flujo-" + c.nombre + ".json"), manifiesto.dump());

        auto temporal = carpeta_nueva("vantorel-flujo-" + c.nombre);
        auto salida = temporal / "linea.txt";
        ::SetEnvironmentVariableW(L"VANTOREL_PRUEBA_INSTALADOR", salida.c_str());
        auto cfg = config(base() + "/archivo/flujo-" + c.nombre + ".json");
        // The client trusts the same key in both cases, whoever signed the package.
        cfg.public_key_base64 = confiada.publica_base64();
        cfg.install_dir = carpeta_nueva("vantorel-flujo-instalado-" + c.nombre);
        cfg.temp_root = temporal;
        std::atomic<int> fin{-1};
        cfg.end_process = [&](int estado) { fin = estado; };
        ClienteActualizaciones cliente(crear_actualizador_con(cfg));

        auto chequeador = cliente.crear({20s, true});
        ASSERT_TRUE(chequeador) << chequeador.error();
        auto oferta = (*chequeador)->chequear();
        ASSERT_TRUE(oferta) << oferta.error();
        ASSERT_TRUE(oferta->has_value());
        EXPECT_EQ((*oferta)->version, "0.2.0");

        auto descarga = cliente.descargar(**oferta, [](std::uint64_t, std::optional<std::uint64_t>) {}, [] {});
        auto verificada = descarga->esperar(60s);
        // Two layers: the outer optional is empty if the download did not end within 60 seconds,
        // and the inner result says whether the signature matched.
        ASSERT_TRUE(verificada.has_value());
        if (!c.instala) {
            ASSERT_FALSE(*verificada);
            // The transfer itself went well; the error is about the key, so the refusal does not
            // come from a network fault.
            EXPECT_NE(verificada->error().find("otra clave"), std::string::npos) << verificada->error();
            // Unverified bytes never reach the disk as an installer.
            EXPECT_FALSE(cliente.instalar(**oferta, Bytes(bytes.begin(), bytes.end())));
            EXPECT_EQ(fin, -1);
            EXPECT_TRUE(fs::is_empty(temporal));
            continue;
        }
        ASSERT_TRUE(*verificada) << verificada->error();
        // Compared before the next step, which moves the bytes out.
        EXPECT_TRUE(**verificada == Bytes(bytes.begin(), bytes.end()));
        auto instalado = cliente.instalar(**oferta, std::move(**verificada));
        ASSERT_TRUE(instalado) << instalado.error();
        EXPECT_EQ(fin, 0);
        auto limite = std::chrono::steady_clock::now() + 60s;
        while (!fs::exists(salida) && std::chrono::steady_clock::now() < limite) std::this_thread::sleep_for(50ms);
        EXPECT_TRUE(fs::exists(salida)) << "el instalador no arrancó";
    }
}
