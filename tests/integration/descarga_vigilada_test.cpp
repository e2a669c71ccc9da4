// The watched download over the real updater: a local HTTPS server that drips,
// pauses or never answers, the 30-second stall rule and the three attempts,
// with real seconds. The services and the shell are fakes; nothing else is.
#include "platform/net/curl_updater.hpp"
#include "support/actualizaciones/entorno.hpp"
#include "support/esperas.hpp"
#include "support/fakes.hpp"
#include "update/actualizacion.hpp"
#include "ipc/despacho.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <future>

using namespace vantorel;
using namespace vantorel::prueba;
using namespace std::chrono_literals;

namespace {

class DescargaVigilada : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new fs::path(carpeta_temporal("vantorel-vigilada"));
        certs = new Certificados(crear_certificados(*dir));
        llave = new Llave(crear_llave(*dir, "llave"));
        fs::create_directories(*dir / "sitio");
        escribir(*dir / "sitio" / "corto.bin", "oki");
        escribir(*dir / "sitio" / "paquete.bin", std::string(200'000, 'v'));
        for (auto n : {"corto.bin", "paquete.bin"})
            firmas[n] = base64(firmar(*llave, *dir / "sitio" / n, *dir / (std::string(n) + ".minisig")));
        servidor = new ServidorHttps(*dir / "sitio", *certs, "127.0.0.1");
        // What the pages' own check finds: a package at an address that never answers.
        nlohmann::json m{{"version", "0.2.0"},
                         {"platforms",
                          {{"linux-x86_64-run",
                            {{"url", "https://127.0.0.1:" + std::to_string(servidor->puerto()) + "/mudo/pagina"},
                             {"signature", firmas["paquete.bin"]}}}}}};
        escribir(*dir / "sitio" / "mudo.json", m.dump());
    }
    static void TearDownTestSuite() {
        delete servidor;
        fs::remove_all(*dir);
    }

    void SetUp() override {
        UpdaterConfig c;
        c.endpoint = "https://127.0.0.1:" + std::to_string(servidor->puerto()) + "/archivo/mudo.json";
        c.public_key_base64 = llave->publica_base64();
        c.extra_ca_file = certs->ca.string();
        c.running_version = "0.1.142";
        e.ctx->plataforma.actualizador = net::make_curl_updater(c);
    }

    // Offers the package served at `ruta` under the signature of `archivo`.
    void ofrecer(const std::string& ruta, const std::string& archivo) {
        app.estado().disponible.with([&](auto& d) {
            d = ActualizacionOfrecida{};
            d->version_actual = "0.1.142";
            d->version = "0.2.0";
            d->url = "https://127.0.0.1:" + std::to_string(servidor->puerto()) + ruta;
            d->firma = firmas[archivo];
        });
    }
    Resultado<void> descargar() { return esperar(app.runtime(), descargar_actualizacion(app)); }
    std::string progreso() { return progreso_descarga(app).dump(); }
    std::size_t pedidos(const std::string& ruta) {
        auto l = servidor->lineas();
        return static_cast<std::size_t>(std::count(l.begin(), l.end(), "pedido " + ruta));
    }

    static inline fs::path* dir;
    static inline Certificados* certs;
    static inline Llave* llave;
    static inline std::map<std::string, std::string> firmas;
    static inline ServidorHttps* servidor;

    std::shared_ptr<CapturaLog> log = capturar_log();
    Entorno e;
    App app = e.app();
};

// A page's promise, as the bridge would settle it.
struct Respuesta : IpcReply {
    std::promise<Resultado<std::string>> p;
    std::future<Resultado<std::string>> f = p.get_future();
    void resolve(std::string json) override { p.set_value(std::move(json)); }
    void reject(std::string mensaje) override { p.set_value(fallo(std::move(mensaje))); }
};

// A call from the login page in the main window.
IpcCall desde_la_principal(const std::string& comando, const nlohmann::json& args) {
    IpcCall c;
    c.label = "main";
    c.page_url = "http://localhost:3211/login.html";
    c.scheme = "http";
    c.host = "localhost";
    c.port = 3211;
    c.path = "/login.html";
    c.command = comando;
    c.args_json = args.dump();
    return c;
}

}  // namespace

// A byte at once and one more every 25 s never stalls, though the whole
// transfer lasts longer than the limit; a second call meanwhile is refused at once.
TEST_F(DescargaVigilada, GoteoCada25SegundosNuncaSeEstanca) {
    ofrecer("/goteo/1/25000/corto.bin", "corto.bin");
    auto primera = std::async(std::launch::async, [&] { return descargar(); });
    ASSERT_TRUE(servidor->vio("pedido /goteo/1/25000/corto.bin"));
    ASSERT_TRUE(esperar_condicion([&] { return app.estado().en_curso.copy(); }, 10s));
    auto segunda = descargar();
    ASSERT_FALSE(segunda);
    EXPECT_EQ(segunda.error(), "Ya hay una descarga en curso.");

    ASSERT_EQ(primera.wait_for(120s), std::future_status::ready);
    auto r = primera.get();
    EXPECT_TRUE(r) << r.error();
    EXPECT_EQ(progreso(), R"({"recibido":3,"total":3,"terminado":true,"intento":1})");
    EXPECT_FALSE(log->contiene("se quedó sin recibir datos"));
    EXPECT_EQ(log->contar("Actualización descargada y firma verificada (3 bytes)."), 1);
}

// A 35 s pause loses the first attempt, with the bytes it had; the second starts from byte 0.
TEST_F(DescargaVigilada, PausaDe35SegundosPierdeElIntentoYElSiguienteEmpiezaDeCero) {
    ofrecer("/pausa-una-vez/35000/paquete.bin", "paquete.bin");
    auto r = descargar();
    EXPECT_TRUE(r) << r.error();
    EXPECT_EQ(log->contar("La descarga se quedó sin recibir datos durante 30 s (intento 1 de 3, 100000 bytes "
                          "recibidos). Se descartó esa conexión."),
              1);
    EXPECT_EQ(log->contar("Descargando actualización a pedido del usuario (intento 2 de 3)..."), 1);
    EXPECT_EQ(progreso(), R"({"recibido":200000,"total":200000,"terminado":true,"intento":2})");
    EXPECT_EQ(pedidos("/pausa-una-vez/35000/paquete.bin"), 2u);
    // The abandoned connection was closed by the launcher, not left open.
    EXPECT_TRUE(servidor->vio("cerrada /pausa-una-vez/35000/paquete.bin"));
    auto d = app.estado().descargada.copy();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->bytes.size(), 200'000u);
}

// A server that never answers: three attempts of about 30 s, then the final message.
// Meanwhile nine downloads of the pages' own facility hang on the same kind of
// server: they hold no thread of the blocking pool (eight, as in the launcher),
// each gives up after the same 30 s, and the launcher's watchdog keeps its time.
TEST_F(DescargaVigilada, ServidorMudoTerminaEnTresIntentos) {
    e.ctx->runtime->stop();
    e.ctx->runtime = std::make_unique<Runtime>(4, 8);
    auto chequeo = std::make_shared<Respuesta>();
    despachar_llamada(app, desde_la_principal("updater.check", nlohmann::json::object()), chequeo);
    ASSERT_EQ(chequeo->f.wait_for(30s), std::future_status::ready);
    auto oferta = chequeo->f.get();
    ASSERT_TRUE(oferta) << oferta.error();
    auto rid = nlohmann::json::parse(*oferta)["rid"];
    std::vector<std::shared_ptr<Respuesta>> bajadas;
    for (int i = 0; i < 9; ++i) {
        bajadas.push_back(std::make_shared<Respuesta>());
        despachar_llamada(app, desde_la_principal("updater.download", {{"rid", rid}}), bajadas.back());
    }
    ASSERT_TRUE(esperar_condicion([&] { return pedidos("/mudo/pagina") == 9; }, 30s)) << pedidos("/mudo/pagina");
    // The pool is free for the launcher's own work (the shortcut list, a game window).
    auto libre = std::make_shared<std::promise<void>>();
    e.ctx->runtime->spawn_blocking([libre] { libre->set_value(); });
    EXPECT_EQ(libre->get_future().wait_for(10s), std::future_status::ready);

    ofrecer("/mudo", "paquete.bin");
    auto inicio = std::chrono::steady_clock::now();
    // Bounded, so that a watchdog that never ticks fails the test instead of hanging it.
    auto hecho = std::make_shared<std::promise<Resultado<void>>>();
    app.runtime().spawn([](App a, std::shared_ptr<std::promise<Resultado<void>>> h) -> asio::awaitable<void> {
        auto tarea = descargar_actualizacion(a);
        h->set_value(co_await std::move(tarea));
    }(app, hecho));
    auto futuro = hecho->get_future();
    ASSERT_EQ(futuro.wait_for(150s), std::future_status::ready) << "el vigilante no terminó la descarga";
    auto r = futuro.get();
    auto duracion = std::chrono::steady_clock::now() - inicio;
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "La descarga se quedó sin recibir datos (timeout: 30 s sin avance) en 3 intentos seguidos.");
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(log->contar("La descarga se quedó sin recibir datos durante 30 s (intento " + std::to_string(i) +
                              " de 3, 0 bytes recibidos). Se descartó esa conexión."),
                  1);
    EXPECT_EQ(pedidos("/mudo"), 3u);
    EXPECT_EQ(progreso(), R"({"recibido":0,"total":null,"terminado":false,"intento":3})");
    EXPECT_FALSE(app.estado().en_curso.copy());
    EXPECT_FALSE(app.estado().descargada.copy().has_value());
    // Behaviour depends on time here: about 90 s, generously bounded.
    EXPECT_GE(duracion, 89s);
    EXPECT_LT(duracion, 150s);

    // Each page download gave up on its own, with the same limit, in one attempt.
    for (auto& b : bajadas) {
        ASSERT_EQ(b->f.wait_for(30s), std::future_status::ready);
        auto rb = b->f.get();
        ASSERT_FALSE(rb);
        EXPECT_EQ(rb.error(), "La descarga se quedó sin recibir datos durante 30 s (0 bytes recibidos). Se descartó "
                              "esa conexión.");
    }
    EXPECT_EQ(pedidos("/mudo/pagina"), 9u);
}
