// The update logic over the libcurl transport against real HTTPS servers on loopback (ephemeral
// ports), with a CA, keys, signatures and installer packages made for the run
// by openssl, minisign and makeself.
#include "platform/net/curl_updater.hpp"
#include "support/actualizaciones/entorno.hpp"
#include "support/esperas.hpp"
#include "update/cliente.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <atomic>

using namespace vantorel;
using namespace vantorel::prueba;
using namespace std::chrono_literals;

namespace {

// The launcher's update logic over the libcurl transport.
std::shared_ptr<ClienteActualizaciones> actualizador(UpdaterConfig c) {
    return std::make_shared<ClienteActualizaciones>(net::make_curl_updater(std::move(c)));
}

// Built once for the whole suite: nothing of it is changed by a test.
struct Entorno {
    // `sitio` lies inside `dir`, so removing `dir` at the end takes the served files too. Tests
    // still add manifests to `sitio` while the servers run; the package, keys and signatures stay
    // as they were built.
    fs::path dir, sitio;
    Certificados certs;
    // The client is given the public half of `llave`. `otra` makes signatures that are well formed
    // but belong to a key the client was not told about.
    Llave llave, otra;
    std::string paquete;  // served as paquete.bin
    // Raw minisig texts of the same `paquete`: the default signature, one made with the legacy
    // flag, and one made with `otra`. They become Base64 when `oferta` puts them in a record.
    std::string firma, firma_legado, firma_otra;
    std::unique_ptr<ServidorHttps> v4, v6;
};
// Set in SetUpTestSuite and freed in TearDownTestSuite. `Instalacion` inherits both static
// functions, so its suite builds and removes an environment of its own; between suites the pointer
// is null.
Entorno* E = nullptr;

class Actualizador : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The order matters: the folder must exist before anything is written, `firmar` signs the
        // file on disk and so follows `escribir`, and the servers need the certificates.
        E = new Entorno;
        E->dir = carpeta_temporal("vantorel-actualizador");
        E->sitio = E->dir / "sitio";
        fs::create_directories(E->sitio);
        E->certs = crear_certificados(E->dir);
        E->llave = crear_llave(E->dir, "llave");
        E->otra = crear_llave(E->dir, "otra");

        // Random content is enough for the download tests, and it also serves as the package that
        // is correctly signed but is no installer. It has to be longer than the 100000 bytes after
        // which the `/corte` case breaks off.
        E->paquete.resize(300'000);
        bytes_al_azar(E->paquete.data(), E->paquete.size());
        escribir(E->sitio / "paquete.bin", E->paquete);
        E->firma = firmar(E->llave, E->sitio / "paquete.bin", E->dir / "paquete.minisig");
        E->firma_legado = firmar(E->llave, E->sitio / "paquete.bin", E->dir / "paquete.legado.minisig", true);
        E->firma_otra = firmar(E->otra, E->sitio / "paquete.bin", E->dir / "paquete.otra.minisig");
        auto cambiado = E->paquete;
        // Flipping one bit keeps the length at 300000, so the altered file can be told from the
        // good one by its content alone. The index must stay below the package size.
        cambiado[123'456] ^= 0x01;
        escribir(E->sitio / "paquete-cambiado.bin", cambiado);

        E->v4 = std::make_unique<ServidorHttps>(E->sitio, E->certs, "127.0.0.1");
        E->v6 = std::make_unique<ServidorHttps>(E->sitio, E->certs, "::1");
    }
    static void TearDownTestSuite() {
        // The folder goes first because its path is stored in `E`. The error_code overload keeps a
        // failed removal from throwing out of the teardown.
        std::error_code ec;
        fs::remove_all(E->dir, ec);
        delete E;
        E = nullptr;
    }

    // The port is known once the server is up, so addresses are built inside the tests and cannot
    // be constants.
    static std::string url(const std::string& ruta) {
        return "https://127.0.0.1:" + std::to_string(E->v4->puerto()) + ruta;
    }

    static UpdaterConfig config(const std::string& endpoint) {
        UpdaterConfig c;
        c.endpoint = endpoint;
        c.public_key_base64 = E->llave.publica_base64();
        c.extra_ca_file = E->certs.ca.string();
        c.running_version = "0.1.142";
        return c;
    }

    // Publishes `manifiesto` and answers what one check says of it.
    static Resultado<std::optional<ActualizacionOfrecida>> chequear(const std::string& manifiesto, bool solo_ipv4 = false) {
        // The counter outlives the call, so each manifest gets a new name (latest-1.json,
        // latest-2.json) and no check can be answered with the text of an earlier one.
        static int n = 0;
        auto nombre = "latest-" + std::to_string(++n) + ".json";
        escribir(E->sitio / nombre, manifiesto);
        auto chequeador = actualizador(config(url("/archivo/" + nombre)))->crear({20s, solo_ipv4});
        // The prefix tells a client that could not be created from a check that failed, as both
        // come back as the error of the same result.
        if (!chequeador) return fallo("creación: " + chequeador.error());
        return (*chequeador)->chequear();
    }

    // Builds the record by hand, without a manifest or a check, so that download and install tests
    // choose the path and the signature independently. `firma` is the raw minisig text, not
    // Base64.
    static ActualizacionOfrecida oferta(const std::string& ruta, const std::string& firma) {
        ActualizacionOfrecida u;
        u.version_actual = "0.1.142";
        u.version = "0.1.143";
        u.url = url(ruta);
        // Encoding here means that even a nonsensical signature text decodes properly, so the
        // client rejects it for its minisign format and not for its Base64.
        u.firma = base64(firma);
        return u;
    }
};

// Publishes each manifest and runs one check on it. There are three outcomes: an offer, success
// without an offer (the version is not newer), and an error whose text names the cause.
TEST_F(Actualizador, ChequeoSegunElManifiesto) {
    using nlohmann::json;
    // Each possible source has its own address, so the offered url reveals which entry was chosen:
    // A for the `-run` key, B for plain linux-x86_64, T for the top level, W for Windows.
    const std::string A = url("/a.run"), B = url("/b.run"), T = url("/t.run"), W = url("/w.exe");
    struct Caso {
        std::string nombre;
        json manifiesto;
        std::optional<std::string> url;  // nothing: no update offered
        std::string error;               // non-empty: the check fails with this in its text
    };
    // Both Linux keys are present and A is expected, so the `-run` entry wins. Without it the
    // check falls back to B, and with Windows alone to the top-level url, or to an error if there
    // is none.
    const json plataformas = {{"windows-x86_64-nsis", {{"url", W}, {"signature", "w"}}},
                              {"linux-x86_64", {{"url", B}, {"signature", "b"}}},
                              {"linux-x86_64-run", {{"url", A}, {"signature", "a"}}}};
    const json sin_run = {{"windows-x86_64-nsis", {{"url", W}, {"signature", "w"}}},
                          {"linux-x86_64", {{"url", B}, {"signature", "b"}}}};
    const json solo_windows = {{"windows-x86_64-nsis", {{"url", W}, {"signature", "w"}}}};
    // Versions compare as numbers: 0.1.99 is older than 0.1.142 although "99" sorts after "142" as
    // text. 0.1.143-beta.1 is newer than 0.1.142, 0.1.142-rc.1 is older, and the build suffix in
    // 0.1.142+2 is expected to count as newer. Entries 0 and 2 are used again by index below, so
    // keep their places.
    const std::vector<Caso> casos = {
        {"nueva, con su plataforma", {{"version", "0.1.143"}, {"notes", "Arreglos"}, {"pub_date", "2026-12-14T09:00:00Z"},
                                      {"platforms", plataformas}}, A, ""},
        {"sin la clave -run", {{"version", "0.1.143"}, {"platforms", sin_run}}, B, ""},
        {"url arriba", {{"version", "0.2.0"}, {"url", T}, {"signature", "t"}}, T, ""},
        {"otra plataforma y url arriba", {{"version", "1.0.0"}, {"platforms", solo_windows}, {"url", T}, {"signature", "t"}},
         T, ""},
        {"misma versión", {{"version", "0.1.142"}, {"platforms", plataformas}}, std::nullopt, ""},
        {"versión vieja", {{"version", "0.1.99"}, {"platforms", plataformas}}, std::nullopt, ""},
        {"pre-release de la siguiente", {{"version", "0.1.143-beta.1"}, {"platforms", plataformas}}, A, ""},
        {"pre-release de la actual", {{"version", "0.1.142-rc.1"}, {"platforms", plataformas}}, std::nullopt, ""},
        {"build de la actual", {{"version", "0.1.142+2"}, {"platforms", plataformas}}, A, ""},
        {"sin paquete para linux", {{"version", "0.1.143"}, {"platforms", solo_windows}}, std::nullopt,
         "no trae un paquete"},
        {"plataforma sin firma", {{"version", "0.1.143"}, {"platforms", {{"linux-x86_64-run", {{"url", A}}}}}},
         std::nullopt, "\"signature\""},
        {"versión que no es semántica", {{"version", "0.1"}, {"url", T}, {"signature", "t"}}, std::nullopt,
         "no es válida"},
        {"notas que no son texto", {{"version", "0.1.143"}, {"notes", 3}, {"url", T}, {"signature", "t"}}, std::nullopt,
         "\"notes\""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        auto r = chequear(c.manifiesto.dump());
        if (!c.error.empty()) {
            ASSERT_FALSE(r);
            EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
            continue;
        }
        ASSERT_TRUE(r) << r.error();
        // The outer result says that the check worked, the inner optional whether there is
        // something to offer. An old version is therefore a success with nothing inside, not an
        // error.
        ASSERT_EQ(r->has_value(), c.url.has_value());
        if (!c.url) continue;
        const auto& u = **r;
        EXPECT_EQ(u.version_actual, "0.1.142");
        EXPECT_EQ(u.version, c.manifiesto["version"].get<std::string>());
        EXPECT_EQ(u.url, *c.url);
        // Both sides are compared as parsed JSON, so spacing and key order in the raw text make no
        // difference.
        EXPECT_EQ(json::parse(u.json_crudo), c.manifiesto);
        EXPECT_FALSE(u.solo_ipv4);
    }
    // The first case carries notes and a date. Its signature "a" comes through unchanged, which
    // shows that a check does not judge the signature's format; that happens at the download.
    auto r = chequear(casos[0].manifiesto.dump());
    ASSERT_TRUE(r && r->has_value());
    EXPECT_EQ((*r)->notas, "Arreglos");
    EXPECT_EQ((*r)->fecha, "2026-12-14T09:00:00Z");
    EXPECT_EQ((*r)->firma, "a");
    // This manifest has neither notes nor date, and they must arrive as absent, not as empty
    // strings.
    r = chequear(casos[2].manifiesto.dump());
    ASSERT_TRUE(r && r->has_value());
    EXPECT_EQ((*r)->notas, std::nullopt);
    EXPECT_EQ((*r)->fecha, std::nullopt);

    r = chequear("esto no es JSON");
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("no es JSON"), std::string::npos);
}

TEST_F(Actualizador, ErroresDeConexionYDeCreacion) {
    auto r404 = actualizador(config(url("/error/404")))->crear({20s, false});
    ASSERT_TRUE(r404);
    auto r = (*r404)->chequear();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "el servidor de actualizaciones respondió HTTP 404 al pedir el manifiesto");

    escribir(E->sitio / "valido.json", R"({"version":"0.1.143","url":"https://x/p","signature":"s"})");
    // Without the extra CA the test server is not trusted.
    auto c = config(url("/archivo/valido.json"));
    c.extra_ca_file.clear();
    auto sin_ca = actualizador(c)->crear({20s, false});
    ASSERT_TRUE(sin_ca);
    r = (*sin_ca)->chequear();
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("conexión segura"), std::string::npos) << r.error();

    // A package address without TLS is refused before any byte is fetched.
    auto u = oferta("/archivo/paquete.bin", E->firma);
    u.url = "http://127.0.0.1:" + std::to_string(E->v4->puerto()) + "/archivo/paquete.bin";
    auto d = actualizador(config(url("/x")))->descargar(u, [](auto, auto) { FAIL(); }, [] {});
    auto fin = d->esperar(60s);
    ASSERT_TRUE(fin && !*fin);
    EXPECT_NE(fin->error().find("HTTPS"), std::string::npos) << fin->error();

    struct Caso {
        std::string nombre;
        std::function<void(UpdaterConfig&)> cambiar;
        std::string error;
    };
    const std::vector<Caso> casos = {
        {"clave que no es Base64", [](auto& c) { c.public_key_base64 = "no es base64!"; }, "no es Base64"},
        {"clave de otra forma", [](auto& c) { c.public_key_base64 = base64("hola\nchau\n"); }, "formato de minisign"},
        {"endpoint sin TLS", [](auto& c) { c.endpoint = "http://127.0.0.1:1/latest.json"; }, "no es HTTPS"},
        {"CA extra que no existe", [](auto& c) { c.extra_ca_file = "/no/existe/ca.pem"; }, "certificados"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        auto cfg = config(url("/archivo/valido.json"));
        caso.cambiar(cfg);
        auto u = actualizador(cfg)->crear({20s, false});
        ASSERT_FALSE(u);
        EXPECT_NE(u.error().find(caso.error), std::string::npos) << u.error();
    }
}

TEST_F(Actualizador, EndpointSoloIpv6) {
    escribir(E->sitio / "v6.json", R"({"version":"0.1.143","url":"https://localhost/p.run","signature":"s"})");
    // The name localhost leaves the address family to the client, while the server behind this
    // port listens on ::1 alone. The IPv4-only setting thus decides whether it can be reached.
    auto endpoint = "https://localhost:" + std::to_string(E->v6->puerto()) + "/archivo/v6.json";
    auto updater = actualizador(config(endpoint));

    auto solo_v4 = updater->crear({20s, true});
    ASSERT_TRUE(solo_v4);
    auto r = (*solo_v4)->chequear();
    EXPECT_FALSE(r) << "respondió por IPv4 un servidor que solo escucha en ::1";

    auto por_defecto = updater->crear({20s, false});
    ASSERT_TRUE(por_defecto);
    r = (*por_defecto)->chequear();
    ASSERT_TRUE(r) << r.error();
    ASSERT_TRUE(r->has_value());
    EXPECT_FALSE((*r)->solo_ipv4);

    // The record keeps the client settings: over IPv4 only its package is out of reach too.
    auto u = oferta("/archivo/paquete.bin", E->firma);
    u.url = "https://localhost:" + std::to_string(E->v6->puerto()) + "/archivo/paquete.bin";
    // Same client and same record, with only the flag changed: true must fail and false must
    // succeed, hence the negation in the comparison below. Null callbacks are accepted.
    for (bool solo_ipv4 : {true, false}) {
        u.solo_ipv4 = solo_ipv4;
        auto d = updater->descargar(u, nullptr, nullptr);
        auto fin = d->esperar(60s);
        ASSERT_TRUE(fin);
        EXPECT_EQ(fin->has_value(), !solo_ipv4) << (fin->has_value() ? "" : fin->error());
    }
}

TEST_F(Actualizador, DescargaVerificada) {
    // Only the trusted comment (third line) is covered by the global signature.
    auto con_linea = [](std::string firma, int linea, const std::string& nueva) {
        std::size_t p = 0;
        for (int i = 0; i < linea; ++i) p = firma.find('\n', p) + 1;
        return firma.replace(p, firma.find('\n', p) - p, nueva);
    };
    const auto comentario_cambiado = con_linea(E->firma, 2, "trusted comment: paquete de prueba!");
    const auto no_confiable_cambiado = con_linea(E->firma, 0, "untrusted comment: cualquier otra cosa");
    const std::uint64_t largo = E->paquete.size();
    struct Caso {
        std::string nombre, ruta, firma;
        std::string error;  // empty: the bytes arrive
        // `anunciado` is the total that each chunk callback must report, absent without a
        // Content-Length. `terminado` says whether the end callback runs, and `algun_trozo`
        // whether any chunk is reported at all.
        std::optional<std::uint64_t> anunciado;
        bool terminado;
        bool algun_trozo = true;
    };
    // The end callback marks a complete transfer, not a good signature: a wrong key or a changed
    // byte is reported after the whole body has arrived. A cut transfer gives chunks but no end,
    // while an HTTP 404 or an unreadable signature gives neither.
    const std::vector<Caso> casos = {
        {"firma pre-hash", "/archivo/paquete.bin", E->firma, "", largo, true},
        {"firma legada", "/archivo/paquete.bin", E->firma_legado, "", largo, true},
        {"comentario no confiable cambiado", "/archivo/paquete.bin", no_confiable_cambiado, "", largo, true},
        {"sin Content-Length", "/sin-largo/paquete.bin", E->firma, "", std::nullopt, true},
        {"firmado con otra clave", "/archivo/paquete.bin", E->firma_otra, "otra clave", largo, true},
        {"un byte cambiado", "/archivo/paquete-cambiado.bin", E->firma, "no coincide", largo, true},
        {"comentario confiable cambiado", "/archivo/paquete.bin", comentario_cambiado, "comentario confiable", largo, true},
        {"cortado", "/corte/100000/paquete.bin", E->firma, "cort", largo, false},
        {"HTTP 404", "/error/404", E->firma, "HTTP 404", std::nullopt, false, false},
        {"firma ilegible", "/archivo/paquete.bin", "no es una firma", "formato de minisign", std::nullopt, false, false},
    };
    auto updater = actualizador(config(url("/archivo/no-se-usa.json")));
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        // The callbacks may run outside the test's thread, hence the atomics and the mutex. These
        // variables are declared before `d`, so they outlive the download that refers to them.
        std::atomic<std::uint64_t> recibido{0};
        std::atomic<int> trozos{0}, terminados{0};
        std::mutex m;
        std::vector<std::optional<std::uint64_t>> anuncios;
        auto d = updater->descargar(
            oferta(c.ruta, c.firma),
            [&](std::uint64_t n, std::optional<std::uint64_t> total) {
                EXPECT_EQ(terminados.load(), 0) << "trozo después del final";
                // `n` is the size of this chunk, not a running total, so on success the sum must
                // come to the full 300000 bytes.
                recibido += n;
                ++trozos;
                std::lock_guard lock(m);
                anuncios.push_back(total);
            },
            [&] { ++terminados; });
        auto fin = d->esperar(60s);
        ASSERT_TRUE(fin);
        EXPECT_EQ(terminados.load(), c.terminado ? 1 : 0);
        EXPECT_EQ(trozos.load() > 0, c.algun_trozo);
        // Without chunks the list is empty and nothing is compared, so `anunciado` has no effect
        // in those cases.
        for (auto& a : anuncios) EXPECT_EQ(a, c.anunciado);
        if (c.error.empty()) {
            ASSERT_TRUE(*fin) << fin->error();
            EXPECT_TRUE(**fin == std::vector<std::uint8_t>(E->paquete.begin(), E->paquete.end()));
            EXPECT_EQ(recibido.load(), largo);
        } else {
            ASSERT_FALSE(*fin);
            EXPECT_NE(fin->error().find(c.error), std::string::npos) << fin->error();
        }
    }
}

TEST_F(Actualizador, SoltarLaDescargaCierraLaConexionAlInstante) {
    auto updater = actualizador(config(url("/archivo/no-se-usa.json")));
    std::atomic<int> trozos{0};
    auto d = updater->descargar(oferta("/mudo", E->firma), [&](auto, auto) { ++trozos; }, [] {});
    // Waits until the request has reached the server. Dropping the download earlier might leave no
    // open connection whose closing could be observed.
    ASSERT_TRUE(E->v4->vio("pedido /mudo"));
    // An empty answer after 200 ms means that the download is still running, so the reset below
    // really interrupts it.
    EXPECT_FALSE(d->esperar(200ms));
    d.reset();  // a server that never answers must not hold this up
    EXPECT_TRUE(E->v4->vio("cerrada /mudo"));
    EXPECT_EQ(trozos.load(), 0);
}

// Adds a fresh folder per test to the shared servers and keys. `destino` is only named, not
// created, because some tests need it missing; the `raiz` folder for temporary files does exist
// from the start.
class Instalacion : public Actualizador {
protected:
    void SetUp() override {
        temporal = carpeta_temporal("vantorel-instalacion");
        destino = temporal / "instalado";
        fs::create_directories(temporal / "raiz");
    }
    void TearDown() override { fs::remove_all(temporal); }

    std::shared_ptr<ClienteActualizaciones> updater() {
        auto c = config(url("/archivo/no-se-usa.json"));
        c.install_dir = destino;
        c.temp_root = temporal / "raiz";
        // Stands in for ending the process: the status is recorded and the test goes on. The
        // lambda holds `this`, so the client must not outlive the fixture.
        c.end_process = [this](int status) { fin = status; };
        return actualizador(c);
    }
    bool raiz_vacia() { return fs::is_empty(temporal / "raiz"); }

    fs::path temporal, destino;
    // -1 means that the end of the process was never requested; a successful install leaves 0.
    std::atomic<int> fin{-1};
};

TEST_F(Instalacion, SinInstaladorValidoNoQuedaNada) {
    auto cambiado = leer(E->sitio / "paquete-cambiado.bin");
    struct Caso {
        std::string nombre, bytes, firma, error;
    };
    // The bytes are handed straight to `instalar` without a download, so these cases show that it
    // verifies the signature itself. The first one has a valid signature and fails only at the
    // installer check.
    const std::vector<Caso> casos = {
        {"firmado pero no es un instalador", E->paquete, E->firma, "no es un instalador"},
        {"no coincide con su firma", cambiado, E->firma, "no coincide"},
        {"firmado con otra clave", E->paquete, E->firma_otra, "otra clave"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        auto u = oferta("/archivo/paquete.bin", c.firma);
        auto r = updater()->instalar(u, std::vector<std::uint8_t>(c.bytes.begin(), c.bytes.end()));
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
        EXPECT_TRUE(raiz_vacia());
        EXPECT_EQ(fin.load(), -1);
    }
}

// The check before anything stops writes where the installer would, and leaves nothing.
TEST_F(Instalacion, SePuedeInstalarSoloDondeSePuedeEscribir) {
    // Three states in turn: the program folder missing, both folders present, and the temporary
    // folder missing. Each error must name the folder at fault.
    auto sin_destino = updater()->puede_instalar();
    ASSERT_FALSE(sin_destino);
    EXPECT_EQ(sin_destino.error(), "este usuario no puede escribir en la carpeta del programa, " + destino.string() +
                                       " (la carpeta no existe)");

    fs::create_directories(destino);
    auto bien = updater()->puede_instalar();
    EXPECT_TRUE(bien) << bien.error();
    // The write test may not leave its traces in either folder.
    EXPECT_TRUE(fs::is_empty(destino));
    EXPECT_TRUE(raiz_vacia());

    fs::remove(temporal / "raiz");
    auto sin_temporal = updater()->puede_instalar();
    ASSERT_FALSE(sin_temporal);
    EXPECT_EQ(sin_temporal.error(),
              "no se puede usar la carpeta temporal, " + (temporal / "raiz").string() + " (la carpeta no existe)");
    EXPECT_TRUE(fs::is_empty(destino));
    EXPECT_EQ(fin.load(), -1);
}

TEST_F(Instalacion, PaqueteRealArrancaSueltoYTerminaElProceso) {
    auto contenido = temporal / "contenido";
    auto marca = temporal / "marca";
    fs::create_directories(contenido);
    escribir(contenido / "instalar.sh",
             "#!/bin/sh\n"
             "{ echo \"args: $*\"; echo \"sesion: $(cut -d' ' -f6 /proc/$$/stat)\";"
             " echo \"entrada: $(readlink /proc/$$/fd/0)\"; } > " + q(marca.string() + ".tmp") +
             " && mv " + q(marca.string() + ".tmp") + " " + q(marca) + "\n");
    fs::permissions(contenido / "instalar.sh", fs::perms::owner_all);
    auto paquete = temporal / "instalador.run";
    sh("makeself --quiet --nox11 " + q(contenido) + " " + q(paquete) + " 'Vantorel prueba' ./instalar.sh >/dev/null");
    // Signed after makeself has run, because the signature must cover the finished package.
    auto firma = firmar(E->llave, paquete, temporal / "instalador.run.minisig");
    auto bytes = leer(paquete);

    auto r = updater()->instalar(oferta("/x", firma), std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    ASSERT_TRUE(r) << r.error();
    // The end of the process is requested by the time `instalar` returns, while the installer may
    // still be running on its own; hence the wait for its marker.
    EXPECT_EQ(fin.load(), 0);

    ASSERT_TRUE(esperar_condicion([&] { return fs::exists(marca); }, 60s)) << "el instalador no corrió";
    auto texto = leer(marca);
    // It is told to wait for this process and to start the installed launcher afterwards.
    EXPECT_NE(texto.find("args: --pasivo --destino " + destino.string() + " --reiniciar --esperar-pid " +
                         std::to_string(::getpid()) + "\n"),
              std::string::npos)
        << texto;
    EXPECT_NE(texto.find("entrada: /dev/null\n"), std::string::npos) << texto;
    // The installer must not share the test's session, so the text must be absent. The line end in
    // the search keeps session 12 from matching 123.
    EXPECT_EQ(texto.find("sesion: " + std::to_string(::getsid(0)) + "\n"), std::string::npos) << texto;

    // Written only into a private folder of its own.
    std::vector<fs::path> carpetas(fs::directory_iterator(temporal / "raiz"), fs::directory_iterator{});
    ASSERT_EQ(carpetas.size(), 1u);
    struct stat st {};
    ASSERT_EQ(::stat(carpetas[0].c_str(), &st), 0);
    // The mask drops the file type bits from the mode. 0700 leaves access to the owner alone; the
    // package needs the execute bit as well.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((carpetas[0] / "instalador.run").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// What scripts/release publishes goes through the whole facility: the manifest
// offers it, the package downloads and verifies, and its installer copies the
// files in passive mode.
TEST_F(Instalacion, LoQuePublicaElScriptSeInstala) {
    // The variable must be set, since a null pointer cannot become a path. Its parent folder must
    // hold `services` and `scripts`.
    const fs::path raiz = fs::path(std::getenv("VANTOREL_TEST_DIR")).parent_path();
    auto bin = temporal / "bin";
    fs::create_directories(bin);
    escribir(bin / "Vantorel", "#!/bin/sh\necho Vantorel nuevo\n");
    escribir(bin / "node", "#!/bin/sh\n");
    fs::permissions(bin / "Vantorel", fs::perms::owner_all);
    fs::permissions(bin / "node", fs::perms::owner_all);
    for (auto& s : fs::directory_iterator(raiz / "services"))
        fs::copy(s.path(), bin / s.path().filename(), fs::copy_options::recursive);
    // The output goes into the served folder, so the new latest.json can be fetched under /archivo
    // at once. The base address needs the port of this run because the manifest's package url is
    // built on it.
    sh(q(raiz / "scripts/release") + " --clave " + q(E->llave.secreta) + " --publica " + q(E->llave.publica) +
       " --url-base https://127.0.0.1:" + std::to_string(E->v4->puerto()) + "/archivo --notas 'Arreglos' --bin " +
       q(bin) + " --node " + q(bin / "node") + " --salida " + q(E->sitio) + " >/dev/null");

    auto c = config(url("/archivo/latest.json"));
    // Set low so that the version the script publishes counts as newer and is offered.
    c.running_version = "0.0.1";
    c.install_dir = destino;
    c.temp_root = temporal / "raiz";
    c.log_dir = temporal / "logs";
    c.restart = false;  // this process stays: nothing to wait for
    c.end_process = [this](int status) { fin = status; };
    auto updater = actualizador(c);
    auto chequeador = updater->crear({20s, true});
    ASSERT_TRUE(chequeador) << chequeador.error();
    auto oferta = (*chequeador)->chequear();
    ASSERT_TRUE(oferta) << oferta.error();
    ASSERT_TRUE(oferta->has_value());
    EXPECT_EQ((*oferta)->notas, "Arreglos");

    auto d = updater->descargar(**oferta, nullptr, nullptr);
    auto bytes = d->esperar(60s);
    ASSERT_TRUE(bytes && *bytes) << (bytes ? bytes->error() : "sin respuesta");
    auto r = updater->instalar(**oferta, std::move(**bytes));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(fin.load(), 0);
    // The installer copies from another process, so the results are polled. Waiting for the
    // content of `Vantorel`, and not just its presence, avoids reading a file that is still being
    // written.
    ASSERT_TRUE(esperar_condicion([&] { return fs::exists(destino / "nucleo.js"); }, 60s));
    ASSERT_TRUE(esperar_condicion([&] { return leer(destino / "Vantorel") == "#!/bin/sh\necho Vantorel nuevo\n"; }, 60s));
    EXPECT_EQ(leer(destino / "nucleo.js"), leer(raiz / "services/nucleo.js"));
    // The installer's output goes to the logs folder; its private folder goes once it ran.
    EXPECT_TRUE(esperar_condicion(
        [&] { return leer(temporal / "logs/instalador.log").find("quedó instalado en " + destino.string()) != std::string::npos; },
        60s))
        << leer(temporal / "logs/instalador.log");
    EXPECT_TRUE(esperar_condicion([&] { return raiz_vacia(); }, 60s));
}

}  // namespace
