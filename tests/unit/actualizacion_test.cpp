// The update check, the watched download and the hand-over to the installer,
// over a scripted update transport. The watchdog's ticks pass at once and each
// takes one step of the fake transfer, so stalls of 30 s take no real time
// here; the signatures are real (minisign), checked by the launcher's code.
#include "ipc/despacho.hpp"
#include "paginas/imagenes.hpp"
#include "services/servicios.hpp"
#include "support/actualizaciones/entorno.hpp"
#include "support/esperas.hpp"
#include "support/fakes.hpp"
#include "update/actualizacion.hpp"
#include "update/pagina.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <map>

using namespace vantorel;
using namespace vantorel::prueba;
using namespace std::chrono_literals;
using Json = nlohmann::json;

namespace {

using Guion = FakeUpdater::Guion;
using Desenlace = std::optional<Resultado<void>>;

Bytes paquete(std::size_t n) { return Bytes(n, FakeUpdater::BYTE_PAQUETE); }

// A minisign key made for the run and the signatures of the scripted packages,
// so the launcher's own check passes on what the fake transport sends.
struct Firmas {
    fs::path dir = carpeta_temporal("vantorel-act-firmas");
    Llave llave = crear_llave(dir, "llave");
    std::mutex m;
    std::map<std::size_t, std::string> hechas;

    ~Firmas() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Base64 of the signature file of paquete(n), as a manifest carries it.
    std::string de(std::size_t n) {
        std::lock_guard l(m);
        auto& f = hechas[n];
        if (f.empty()) {
            auto archivo = dir / ("paquete-" + std::to_string(n));
            auto b = paquete(n);
            escribir(archivo, std::string(b.begin(), b.end()));
            f = base64(firmar(llave, archivo, dir / ("paquete-" + std::to_string(n) + ".minisig")));
        }
        return f;
    }
};

Firmas& firmas() {
    static Firmas f;
    return f;
}

ActualizacionOfrecida oferta(std::string version, std::size_t tamano = 0) {
    ActualizacionOfrecida a;
    a.version_actual = "0.1.142";
    a.version = std::move(version);
    a.url = "https://descargas.invalid/paquete.run";
    a.firma = firmas().de(tamano);
    return a;
}

// What the endpoint answers: `version`, with the signature of paquete(tamano).
Resultado<std::string> manifiesto(std::string version, std::optional<std::string> notas = std::nullopt,
                                  std::size_t tamano = 0) {
    Json j{{"version", version}, {"url", "https://descargas.invalid/paquete.run"}, {"signature", firmas().de(tamano)}};
    if (notas) j["notes"] = *notas;
    return j.dump();
}

// The watchdog's tick passes at once and takes one step of the transfer, so
// scripted downloads never wait; the other waits (the stop's, the ports') keep
// real time, since fake children end on the runtime's threads.
class TicsConPaso final : public Reloj {
public:
    explicit TicsConPaso(std::shared_ptr<FakeUpdater> upd) : upd_(std::move(upd)) {}
    Instante ahora() override { return real_->ahora(); }
    void pausar(Duracion d) override { real_->pausar(d); }
    asio::awaitable<void> dormir(Duracion d) override {
        if (d != Duracion(TICK_VIGILANCIA)) return real_->dormir(d);
        upd_->paso();
        return manual_.dormir(d);
    }

private:
    std::shared_ptr<FakeUpdater> upd_;
    std::shared_ptr<Reloj> real_ = reloj_real();
    RelojManual manual_{true};
};

// The page's command from a window (the main one unless told), its answer in
// an optional (which `esperar` can hold).
asio::awaitable<std::optional<Resultado<std::string>>> de_la_pagina(App app, std::string comando, Json args,
                                                                    std::string etiqueta = "main") {
    auto tarea = comando_actualizador(app, etiqueta, comando, args);
    co_return co_await std::move(tarea);
}

// Sends `n` bytes in chunks of 4, announced when `anunciado`, then ends whole.
Guion exitoso(std::size_t n, bool anunciado = true) {
    return [n, anunciado](int tick, auto& trozo) -> Desenlace {
        std::size_t enviado = static_cast<std::size_t>(tick) * 4;
        if (enviado < n) {
            trozo(std::min<std::size_t>(4, n - enviado), anunciado ? std::optional<std::uint64_t>(n) : std::nullopt);
            return std::nullopt;
        }
        return Resultado<void>{};
    };
}

// Nothing ever arrives.
Guion mudo() {
    return [](int, auto&) -> Desenlace { return std::nullopt; };
}

struct Actualizacion : ::testing::Test {
    std::shared_ptr<CapturaLog> log = capturar_log();
    Entorno e;
    std::shared_ptr<FakeUpdater> upd = std::make_shared<FakeUpdater>();
    App app = [&] {
        upd->ajustes.public_key_base64 = firmas().llave.publica_base64();
        e.ctx->plataforma.actualizador = upd;
        e.ctx->reloj = std::make_shared<TicsConPaso>(upd);
        // The local ports accept while services run and are not being stopped.
        e.tcp->abierto = [this](std::uint16_t) { return !app.estado().apagando.load() && registrados() > 0; };
        e.carpetas->roaming = std::filesystem::temp_directory_path() / ("vantorel-act-" + std::to_string(::getpid()));
        return e.app();
    }();

    void chequear() { esperar(app.runtime(), chequear_actualizacion(app)); }
    Resultado<void> descargar() { return esperar(app.runtime(), descargar_actualizacion(app)); }
    Resultado<void> aplicar() { return esperar(app.runtime(), aplicar_actualizacion_descargada(app)); }
    std::string estado() { return estado_actualizacion(app).dump(); }
    std::string progreso() { return progreso_descarga(app).dump(); }
    void ofrecer(std::string v, std::size_t tamano) {
        app.estado().disponible.with([&](auto& d) { d = oferta(std::move(v), tamano); });
    }
    std::size_t registrados() {
        return app.estado().procesos_activos.with([](auto& l) { return l.size(); });
    }
};

}  // namespace

TEST_F(Actualizacion, ChequeoPorIpv4RegistraLaOfertaSinSegundoIntento) {
    upd->manifiesto = [](const UpdaterOptions&) { return manifiesto("0.2.0", "Arreglos"); };
    chequear();
    ASSERT_EQ(upd->creados.size(), 1u);
    EXPECT_TRUE(upd->creados[0].ipv4_only);
    EXPECT_EQ(upd->creados[0].request_timeout, std::chrono::milliseconds(20s));
    EXPECT_EQ(log->contar("Actualización disponible: 0.1.142 -> 0.2.0"), 1);
    EXPECT_EQ(estado(), R"({"actual":"0.1.142","nueva":"0.2.0","notas":"Arreglos","fase":"disponible"})");

    // The next check offers nothing: the offer goes, without a line.
    upd->manifiesto = [](const UpdaterOptions&) { return manifiesto("0.1.142"); };
    chequear();
    EXPECT_EQ(upd->creados.size(), 2u);
    EXPECT_EQ(estado(), "null");
    EXPECT_EQ(log->lineas().size(), 1u);
}

TEST_F(Actualizacion, ChequeoCaeALaConexionPorDefectoYLosErroresDejanLaOfertaAnterior) {
    // IPv6-only endpoint: the IPv4 attempt fails, the default one answers.
    upd->manifiesto = [](const UpdaterOptions& o) {
        return o.ipv4_only ? Resultado<std::string>(fallo("Couldn't connect to server")) : manifiesto("0.3.0");
    };
    chequear();
    EXPECT_EQ(log->contar("No se pudo chequear por IPv4 (Couldn't connect to server); se reintenta con la conexión "
                          "por defecto."),
              1);
    ASSERT_EQ(upd->creados.size(), 2u);
    EXPECT_FALSE(upd->creados[1].ipv4_only);
    EXPECT_EQ(upd->creados[1].request_timeout, std::chrono::milliseconds(20s));
    EXPECT_EQ(log->contar("Actualización disponible: 0.1.142 -> 0.3.0"), 1);

    // No network at all: two warnings, the earlier offer stays.
    upd->manifiesto = [](const UpdaterOptions&) { return Resultado<std::string>(fallo("Could not resolve host")); };
    chequear();
    EXPECT_EQ(log->contar("No se pudo chequear si hay una versión nueva: Could not resolve host"), 1);
    EXPECT_EQ(log->lineas().size(), 4u);
    EXPECT_NE(estado().find(R"("nueva":"0.3.0")"), std::string::npos);

    // An updater that cannot be made counts as that attempt's error.
    upd->crear = [] { return Resultado<void>(fallo("clave pública inválida")); };
    chequear();
    EXPECT_EQ(log->contar("No se pudo chequear si hay una versión nueva: no se pudo inicializar el actualizador: "
                          "clave pública inválida"),
              1);
}

TEST_F(Actualizacion, ChequeoCalladoMientrasDescargaOHayPaquete) {
    app.estado().en_curso.with([](bool& v) { v = true; });
    chequear();
    app.estado().en_curso.with([](bool& v) { v = false; });
    app.estado().descargada.with([](auto& d) { d = PaqueteDescargado{oferta("0.2.0", 3), paquete(3)}; });
    chequear();
    EXPECT_TRUE(upd->creados.empty());
    EXPECT_TRUE(log->lineas().empty());
}

TEST_F(Actualizacion, DescargaGuardaElPaqueteYContabilizaElProgreso) {
    ofrecer("0.2.0", 10);
    upd->guiones = {exitoso(10)};
    EXPECT_EQ(progreso(), R"({"recibido":0,"total":null,"terminado":false,"intento":0})");
    ASSERT_TRUE(descargar());
    EXPECT_EQ(log->contar("Descargando actualización a pedido del usuario (intento 1 de 3)..."), 1);
    EXPECT_EQ(log->contar("Actualización descargada y firma verificada (10 bytes)."), 1);
    EXPECT_EQ(estado(), R"({"actual":"0.1.142","nueva":"0.2.0","notas":null,"fase":"descargada"})");
    EXPECT_EQ(progreso(), R"({"recibido":10,"total":10,"terminado":true,"intento":1})");
    EXPECT_FALSE(app.estado().en_curso.copy());
    EXPECT_TRUE(app.estado().disponible.copy().has_value());

    // Already held: null at once, no network.
    ASSERT_TRUE(descargar());
    EXPECT_EQ(upd->descargas, 1);
}

TEST_F(Actualizacion, DescargaSinLargoAnunciadoDejaTotalNulo) {
    ofrecer("0.2.0", 9);
    upd->guiones = {exitoso(9, false)};
    ASSERT_TRUE(descargar());
    EXPECT_EQ(progreso(), R"({"recibido":9,"total":null,"terminado":true,"intento":1})");
}

TEST_F(Actualizacion, GoteoCada25TicksNuncaSeEstanca) {
    ofrecer("0.2.0", 4);
    upd->guiones = {[](int tick, auto& trozo) -> Desenlace {
        if (tick > 0 && tick % 25 == 0) trozo(1, std::nullopt);
        if (tick < 100) return std::nullopt;
        return Resultado<void>{};
    }};
    ASSERT_TRUE(descargar());
    EXPECT_EQ(upd->descargas, 1);
    EXPECT_EQ(log->contar("Actualización descargada y firma verificada (4 bytes)."), 1);
}

TEST_F(Actualizacion, PausaDe35TicksPierdeElIntentoYElSiguienteEmpiezaDeCero) {
    ofrecer("0.2.0", 8);
    upd->guiones = {[](int tick, auto& trozo) -> Desenlace {
                        if (tick < 3) trozo(100, std::uint64_t{1000});
                        return std::nullopt;  // then a long pause
                    },
                    [](int, auto&) -> Desenlace { return std::nullopt; }};
    // Watch the second attempt's progress right as it starts.
    std::string al_empezar_el_segundo;
    upd->guiones[1] = [&, exito = exitoso(8)](int tick, auto& trozo) -> Desenlace {
        if (tick == 0) al_empezar_el_segundo = progreso();
        return exito(tick, trozo);
    };
    ASSERT_TRUE(descargar());
    EXPECT_EQ(log->contar("La descarga se quedó sin recibir datos durante 30 s (intento 1 de 3, 300 bytes recibidos). "
                          "Se descartó esa conexión."),
              1);
    EXPECT_EQ(al_empezar_el_segundo, R"({"recibido":0,"total":null,"terminado":false,"intento":2})");
    EXPECT_EQ(upd->abandonadas.load(), 1);
    EXPECT_EQ(progreso(), R"({"recibido":8,"total":8,"terminado":true,"intento":2})");
}

TEST_F(Actualizacion, TresIntentosEstancadosTerminanConElMensajeFinal) {
    ofrecer("0.2.0", 1);
    upd->guiones = {mudo()};
    auto r = descargar();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "La descarga se quedó sin recibir datos (timeout: 30 s sin avance) en 3 intentos seguidos.");
    EXPECT_EQ(upd->descargas, 3);
    EXPECT_EQ(upd->abandonadas.load(), 3);
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(log->contar(fmt::format("La descarga se quedó sin recibir datos durante 30 s (intento {} de 3, 0 "
                                          "bytes recibidos). Se descartó esa conexión.",
                                          i)),
                  1);
    EXPECT_EQ(progreso(), R"({"recibido":0,"total":null,"terminado":false,"intento":3})");
    EXPECT_EQ(estado(), R"({"actual":"0.1.142","nueva":"0.2.0","notas":null,"fase":"disponible"})");
    EXPECT_FALSE(app.estado().en_curso.copy());
}

// A transfer that fails and a package that does not match its signature are
// answered at once, with no other attempt.
TEST_F(Actualizacion, ErrorDeLaFacilidadSeContestaSinOtroIntento) {
    struct Caso {
        std::string nombre;
        std::size_t firmado;          // the offer carries the signature of paquete(firmado)
        Resultado<void> transferencia;  // how the transfer ends after 6 bytes
        std::string error;
        bool terminado;
    };
    const std::vector<Caso> casos = {
        {"firma de otro paquete", 7, Resultado<void>{},
         "la firma del paquete no es válida: el archivo no coincide con lo que se firmó", true},
        {"conexión cortada", 6, fallo("se cortó la conexión con el servidor de actualizaciones (curl 56)"),
         "se cortó la conexión con el servidor de actualizaciones (curl 56)", false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        ofrecer("0.2.0", c.firmado);
        upd->descargas = 0;
        upd->guiones = {[fin = c.transferencia](int tick, auto& trozo) -> Desenlace {
            if (tick == 0) {
                trozo(6, std::uint64_t{6});
                return std::nullopt;
            }
            return fin;
        }};
        auto r = descargar();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.error);
        EXPECT_EQ(upd->descargas, 1);
        EXPECT_EQ(progreso(), fmt::format(R"({{"recibido":6,"total":6,"terminado":{},"intento":1}})", c.terminado));
        EXPECT_EQ(estado(), R"({"actual":"0.1.142","nueva":"0.2.0","notas":null,"fase":"disponible"})");
        EXPECT_FALSE(app.estado().descargada.copy().has_value());
    }
}

TEST_F(Actualizacion, SinOfertaYDosALaVez) {
    auto r = descargar();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "No hay ninguna actualización pendiente para descargar.");
    EXPECT_FALSE(app.estado().en_curso.copy());

    // The first download waits for the test; the second call is refused meanwhile.
    ofrecer("0.2.0", 2);
    std::mutex m;
    std::condition_variable cv;
    bool soltar = false;
    upd->guiones = {[&](int, auto& trozo) -> Desenlace {
        std::unique_lock l(m);
        cv.wait(l, [&] { return soltar; });
        trozo(2, std::nullopt);
        return Resultado<void>{};
    }};
    auto primera = std::async(std::launch::async, [&] { return descargar(); });
    ASSERT_TRUE(esperar_condicion([&] { return app.estado().en_curso.copy(); }, 20s));
    EXPECT_NE(estado().find(R"("fase":"descargando")"), std::string::npos);
    auto segunda = descargar();
    ASSERT_FALSE(segunda);
    EXPECT_EQ(segunda.error(), "Ya hay una descarga en curso.");
    {
        std::lock_guard l(m);
        soltar = true;
    }
    cv.notify_all();
    EXPECT_TRUE(primera.get());
    EXPECT_EQ(upd->descargas, 1);
}

TEST_F(Actualizacion, AplicarSinPaquete) {
    auto r = aplicar();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "No hay una actualización descargada para aplicar. Volvé a intentar la descarga.");
    EXPECT_TRUE(upd->instalados.empty());
    EXPECT_EQ(e.procesos->cantidad(), 0u);
}

TEST_F(Actualizacion, AplicarInstalaSoloConLosServiciosCerrados) {
    for (auto c : {"nucleo", "perfiles", "remoto"}) ASSERT_TRUE(iniciar_servicio(app, c));
    ofrecer("0.2.0", 5);
    app.estado().descargada.with([](auto& d) { d = PaqueteDescargado{oferta("0.2.0", 5), paquete(5)}; });
    std::size_t vivos_al_instalar = 99;
    std::string estado_al_instalar;
    upd->instalar = [&](Bytes) {
        vivos_al_instalar = registrados();
        estado_al_instalar = estado();
        return Resultado<void>{};
    };
    ASSERT_TRUE(aplicar());
    EXPECT_EQ(vivos_al_instalar, 0u);
    EXPECT_NE(estado_al_instalar.find(R"("fase":"disponible")"), std::string::npos);
    ASSERT_EQ(upd->instalados.size(), 1u);
    EXPECT_EQ(upd->instalados[0], paquete(5));
    EXPECT_EQ(e.shell->salida.load(), 0);
    EXPECT_FALSE(app.estado().descargada.copy().has_value());
    EXPECT_EQ(log->contar("Cerrando Minecraft/TikTok/Node antes de aplicar la actualización..."), 1);
    EXPECT_EQ(log->contar("Aplicando la actualización descargada..."), 1);
}

TEST_F(Actualizacion, AplicarConServiciosQueNoCierranNoAbreElInstalador) {
    // Nothing ends here, so every wait of the stop may pass at once.
    auto reloj = std::make_shared<RelojManual>(true);
    e.ctx->reloj = reloj;
    e.procesos->al_crear = [](FakeChild::Datos& d) { d.terminar_falla = true; };
    ASSERT_TRUE(iniciar_servicio(app, "nucleo"));
    e.forzar->accion = [](std::uint32_t) -> Resultado<int> { return fallo("Operation not permitted"); };
    e.tcp->abierto = [this](std::uint16_t) { return registrados() > 1; };  // the stuck nucleo alone holds no port
    app.estado().descargada.with([](auto& d) { d = PaqueteDescargado{oferta("0.2.0", 5), paquete(5)}; });

    auto r = aplicar();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(),
              "No se pudieron cerrar por completo los procesos internos de Vantorel. La instalación no se inició para "
              "no dejar archivos a medias; podés reintentar la misma actualización.");
    EXPECT_TRUE(upd->instalados.empty());
    EXPECT_EQ(log->contar("No se liberaron los ejecutables auxiliares; se cancela la instalación antes de abrir NSIS."),
              1);
    // The services came back (a fresh launch of each) and the same package waits again.
    EXPECT_GE(e.procesos->cantidad(), 3u);
    EXPECT_FALSE(app.estado().apagando.load());
    auto d = app.estado().descargada.copy();
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->bytes, paquete(5));
    EXPECT_EQ(e.shell->salida.load(), -1);
}

TEST_F(Actualizacion, AplicarConInstaladorFallidoLevantaYDevuelveElMismoPaquete) {
    app.estado().descargada.with([](auto& d) { d = PaqueteDescargado{oferta("0.2.0", 7), paquete(7)}; });
    upd->instalar = [](Bytes) { return Resultado<void>(fallo("el paquete no es un instalador")); };
    std::string esperado =
        "No se pudo aplicar la actualización después de cerrar Minecraft/TikTok (el paquete no es un instalador). Se "
        "reintentó levantar Vantorel localmente — revisá que todo funcione. Podés reintentar aplicar la misma "
        "descarga sin bajarla de nuevo.";
    for (int vez = 1; vez <= 2; ++vez) {
        auto r = aplicar();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), esperado);
        EXPECT_EQ(estado(), R"({"actual":"0.1.142","nueva":"0.2.0","notas":null,"fase":"descargada"})");
    }
    ASSERT_EQ(upd->instalados.size(), 2u);
    EXPECT_EQ(upd->instalados[1], paquete(7));
    EXPECT_EQ(log->contar("No se pudo aplicar la actualización tras cerrar los servicios (el paquete no es un "
                          "instalador) — reintentando levantar Vantorel localmente..."),
              2);
    EXPECT_EQ(e.procesos->cantidad(), 6u);  // the three services, started again after each attempt
    EXPECT_EQ(e.shell->salida.load(), -1);
}

namespace {

const std::string SIN_ESCRITURA = "este usuario no puede escribir en la carpeta del programa, /opt/vantorel (sin "
                                  "permiso de escritura)";
const std::string RECHAZO_SIN_ESCRITURA =
    "No se puede instalar la actualización porque " + SIN_ESCRITURA +
    ": si instalaste Vantorel con el paquete del sistema, actualizalo con el gestor de paquetes del sistema, y si "
    "no, volvé a instalarlo para tu usuario con el instalador de Vantorel.";

}  // namespace

TEST_F(Actualizacion, AplicarSinPoderInstalarNoTocaLosServicios) {
    for (auto c : {"nucleo", "perfiles", "remoto"}) ASSERT_TRUE(iniciar_servicio(app, c));
    app.estado().descargada.with([](auto& d) { d = PaqueteDescargado{oferta("0.2.0", 5), paquete(5)}; });
    upd->instalable = [] { return Resultado<void>(fallo(SIN_ESCRITURA)); };

    for (int vez = 1; vez <= 2; ++vez) {
        auto r = aplicar();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), RECHAZO_SIN_ESCRITURA);
        // The same package waits, the phase says so.
        EXPECT_EQ(estado(), R"({"actual":"0.1.142","nueva":"0.2.0","notas":null,"fase":"descargada"})");
    }
    EXPECT_EQ(upd->pruebas_de_instalacion.load(), 2);
    EXPECT_TRUE(upd->instalados.empty());
    // Nothing was stopped: the same three children, none told to stop, none started again.
    EXPECT_EQ(registrados(), 3u);
    EXPECT_EQ(e.procesos->cantidad(), 3u);
    for (std::uint32_t pid = 1000; pid < 1003; ++pid) {
        auto h = e.procesos->hijo(pid);
        EXPECT_FALSE(h->muerto.load()) << pid;
        std::lock_guard l(h->m);
        EXPECT_EQ(h->entrada, "") << pid;
    }
    EXPECT_FALSE(app.estado().apagando.load());
    EXPECT_EQ(e.shell->salida.load(), -1);
    EXPECT_EQ(log->contar("No se puede instalar la actualización (" + SIN_ESCRITURA +
                          "); los servicios siguen andando y el paquete queda guardado."),
              2);
    EXPECT_FALSE(log->contiene("Cerrando Minecraft/TikTok/Node"));

    // Once the folder can be written, the same package goes to the installer.
    upd->instalable = [] { return Resultado<void>{}; };
    ASSERT_TRUE(aplicar());
    ASSERT_EQ(upd->instalados.size(), 1u);
    EXPECT_EQ(upd->instalados[0], paquete(5));
    EXPECT_EQ(e.shell->salida.load(), 0);
}

// The facility's own install commands go through the same guarded hand-over.
TEST_F(Actualizacion, ComandosDeLaFacilidadUsanElTraspasoVigilado) {
    auto pagina = [&](std::string comando, Json args) {
        return *esperar(app.runtime(), de_la_pagina(app, comando, args));
    };
    upd->manifiesto = [](const UpdaterOptions&) { return manifiesto("0.2.0", std::nullopt, 6); };
    auto chequeo = pagina("updater.check", Json::object());
    ASSERT_TRUE(chequeo) << chequeo.error();
    auto rid = Json::parse(*chequeo)["rid"];
    // Without a time-out of the page's own, the launcher's bounds the check.
    ASSERT_EQ(upd->creados.size(), 1u);
    EXPECT_EQ(upd->creados[0].request_timeout, std::chrono::milliseconds(20s));
    ASSERT_TRUE(pagina("updater.check", Json::parse(R"({"timeout": 1500})")));
    EXPECT_EQ(upd->creados[1].request_timeout, std::chrono::milliseconds(1500));

    // Installing before downloading starts nothing.
    auto antes = pagina("updater.install", {{"rid", rid}});
    ASSERT_FALSE(antes);
    EXPECT_EQ(antes.error(), "Primero hay que descargar esa actualización.");

    for (auto c : {"nucleo", "perfiles", "remoto"}) ASSERT_TRUE(iniciar_servicio(app, c));
    upd->guiones = {exitoso(6)};
    auto bajada = pagina("updater.download", {{"rid", rid}});
    ASSERT_TRUE(bajada) << bajada.error();
    EXPECT_EQ(*bajada, "null");
    // The page's download is not the launcher's: its values stay as they were.
    EXPECT_EQ(progreso(), R"({"recibido":0,"total":null,"terminado":false,"intento":0})");

    // Not installable: rejected before anything stops.
    upd->instalable = [] { return Resultado<void>(fallo(SIN_ESCRITURA)); };
    auto rechazada = pagina("updater.install", {{"rid", rid}});
    ASSERT_FALSE(rechazada);
    EXPECT_EQ(rechazada.error(), RECHAZO_SIN_ESCRITURA);
    EXPECT_EQ(e.procesos->cantidad(), 3u);
    EXPECT_TRUE(upd->instalados.empty());

    // An installer that does not start: the services come back, the bytes stay with the handle.
    upd->instalable = [] { return Resultado<void>{}; };
    std::vector<std::size_t> vivos_al_instalar;
    upd->instalar = [&](Bytes) {
        vivos_al_instalar.push_back(registrados());
        return Resultado<void>(fallo("el paquete no es un instalador"));
    };
    auto fallida = pagina("updater.install", {{"rid", rid}});
    ASSERT_FALSE(fallida);
    EXPECT_EQ(fallida.error(),
              "No se pudo aplicar la actualización después de cerrar Minecraft/TikTok (el paquete no es un "
              "instalador). Se reintentó levantar Vantorel localmente — revisá que todo funcione. Podés reintentar "
              "aplicar la misma descarga sin bajarla de nuevo.");
    EXPECT_EQ(e.procesos->cantidad(), 6u);
    EXPECT_FALSE(app.estado().apagando.load());
    EXPECT_EQ(e.shell->salida.load(), -1);

    // Download and install in one call: a fresh transfer, then the hand-over with every service down. This
    // package is another one, offered by a later check under its own signature.
    upd->manifiesto = [](const UpdaterOptions&) { return manifiesto("0.2.0", std::nullopt, 9); };
    auto otro = pagina("updater.check", Json::object());
    ASSERT_TRUE(otro) << otro.error();
    rid = Json::parse(*otro)["rid"];
    upd->guiones = {exitoso(9)};
    upd->instalar = [&](Bytes) {
        vivos_al_instalar.push_back(registrados());
        return Resultado<void>{};
    };
    auto ambas = pagina("updater.download_and_install", {{"rid", rid}});
    ASSERT_TRUE(ambas) << ambas.error();
    EXPECT_EQ(vivos_al_instalar, (std::vector<std::size_t>{0, 0}));
    ASSERT_EQ(upd->instalados.size(), 2u);
    EXPECT_EQ(upd->instalados[0], paquete(6));
    EXPECT_EQ(upd->instalados[1], paquete(9));
    EXPECT_EQ(e.shell->salida.load(), 0);
    EXPECT_EQ(log->contar("Cerrando Minecraft/TikTok/Node antes de aplicar la actualización..."), 2);
    EXPECT_EQ(log->contar("Aplicando la actualización descargada..."), 2);
}

// A page's download that stalls gives up after the same 30 s as the launcher's, in one attempt.
TEST_F(Actualizacion, DescargaDeLaFacilidadEstancadaSeAbandona) {
    auto pagina = [&](std::string comando, Json args) {
        return *esperar(app.runtime(), de_la_pagina(app, comando, args));
    };
    upd->manifiesto = [](const UpdaterOptions&) { return manifiesto("0.2.0", std::nullopt, 6); };
    auto chequeo = pagina("updater.check", Json::object());
    ASSERT_TRUE(chequeo) << chequeo.error();
    upd->guiones = {[](int tick, auto& trozo) -> Desenlace {
        if (tick < 2) trozo(10, std::nullopt);
        return std::nullopt;
    }};
    auto r = pagina("updater.download", {{"rid", Json::parse(*chequeo)["rid"]}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "La descarga se quedó sin recibir datos durante 30 s (20 bytes recibidos). Se descartó esa "
                         "conexión.");
    EXPECT_EQ(upd->descargas, 1);
    EXPECT_EQ(upd->abandonadas.load(), 1);
}

// An offered update is a handle like the backend's: one numbering, and only the
// window whose page checked may use or close it.
TEST_F(Actualizacion, LaActualizacionOfrecidaEsUnRecursoDeLaVentanaQueChequeo) {
    auto desde = [&](std::string etiqueta, std::string comando, Json args) {
        return *esperar(app.runtime(), de_la_pagina(app, comando, args, etiqueta));
    };
    upd->manifiesto = [](const UpdaterOptions&) { return manifiesto("0.2.0", std::nullopt, 6); };
    auto chequeo = desde("main", "updater.check", Json::object());
    ASSERT_TRUE(chequeo) << chequeo.error();
    const auto rid = Json::parse(*chequeo)["rid"].get<std::uint32_t>();
    auto& tabla = e.shell->page_resources();
    const auto imagen = tabla.guardar("main", std::make_shared<Imagen>());
    EXPECT_EQ(imagen, rid + 1);

    const std::string no_hay = "No hay ninguna actualización con el identificador " + std::to_string(rid) + ".";
    auto ajena = desde("arcade-1", "updater.install", {{"rid", rid}});
    ASSERT_FALSE(ajena);
    EXPECT_EQ(ajena.error(), no_hay);
    EXPECT_FALSE(cerrar_recurso_actualizador(app, "arcade-1", rid));
    // Not an update: the backend closes what it made.
    EXPECT_FALSE(cerrar_recurso_actualizador(app, "main", imagen));
    EXPECT_TRUE(tabla.tomar<Imagen>("main", imagen, "una imagen"));

    EXPECT_TRUE(cerrar_recurso_actualizador(app, "main", rid));
    EXPECT_FALSE(cerrar_recurso_actualizador(app, "main", rid));
    auto cerrada = desde("main", "updater.install", {{"rid", rid}});
    ASSERT_FALSE(cerrada);
    EXPECT_EQ(cerrada.error(), no_hay);
}
