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
        escribir(*dir / "sitio" / "corto.bin", "ok");
        escribir(*dir / "sitio" / "paquete.bin", std::string(200'000, 'v'));
        for (auto n : {"corto.bin", "paquete.bin"})
            firmas[n] = base64(firmar(*llave, *dir / "sitio" / n, *dir / (std::string(n) + ".minisig")));
        servidor = new ServidorHttps(*dir / "sitio", *certs, "127.0.0.1");
    }
    static void TearDownTestSuite() {
        delete servidor;
        fs::remove_all(*dir);
    }

    void SetUp() override {
        net::UpdaterConfig c;
        c.endpoint = "https://127.0.0.1:" + std::to_string(servidor->puerto()) + "/error/404";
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

}  // namespace

// A byte every 25 s never stalls; a second call meanwhile is refused at once.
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
    EXPECT_EQ(progreso(), R"({"recibido":2,"total":2,"terminado":true,"intento":1})");
    EXPECT_FALSE(log->contiene("se quedó sin recibir datos"));
    EXPECT_EQ(log->contar("Actualización descargada y firma verificada (2 bytes)."), 1);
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
TEST_F(DescargaVigilada, ServidorMudoTerminaEnTresIntentos) {
    ofrecer("/mudo", "paquete.bin");
    auto inicio = std::chrono::steady_clock::now();
    auto r = descargar();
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
}
