// Launch, supervision and stop of the services over fake processes.
#include "config/config.hpp"
#include "services/servicios.hpp"
#include "support/fakes.hpp"
#include "support/portatil.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>

using namespace vantorel;
using namespace vantorel::prueba;
using namespace std::chrono_literals;

namespace {

struct Servicios : ::testing::Test {
    std::shared_ptr<CapturaLog> log = capturar_log();
    Entorno e;
    App app = [this] {
        // Restart pauses pass at once; a test that holds one sets its own clock.
        e.ctx->reloj = std::make_shared<RelojManual>(true);
        return e.app();
    }();

    std::size_t registrados() {
        return app.estado().procesos_activos.with([](auto& l) { return l.size(); });
    }
    // Stops the services on a clock that moves only when `puede_avanzar`
    // holds: each of the stop's waits ends once what the test waits for is
    // true, and never races the threads that make it true.
    bool apagar_con_reloj_guiado(std::function<bool()> puede_avanzar) {
        auto reloj = std::make_shared<RelojManual>();
        e.ctx->reloj = reloj;
        auto apagado = std::async(std::launch::async, [&] { return esperar(app.runtime(), apagar_servicios(app)); });
        const auto limite = std::chrono::steady_clock::now() + 30s;
        while (apagado.wait_for(0s) != std::future_status::ready && std::chrono::steady_clock::now() < limite)
            if (reloj->esperar_dormidos(1, 50ms) && puede_avanzar()) reloj->avanzar(config::PAUSA_REGISTRO);
        EXPECT_EQ(apagado.wait_for(0s), std::future_status::ready) << "la salida no terminó";
        return apagado.get();
    }
    std::uint32_t pid_de(const std::string& clave) {
        return app.estado().procesos_activos.with([&](auto& l) {
            for (auto& p : l)
                if (p.clave == clave) return p.pid;
            return 0u;
        });
    }
};

}  // namespace

TEST_F(Servicios, IniciarLanzaNodeConScriptCarpetaYEntorno) {
    e.shell->recursos = "\\\\?\\/opt/vantorel";
    e.carpetas->roaming = "\\\\?\\/home/u/datos";
    ASSERT_TRUE(iniciar_servicio(app, "perfiles"));
    ASSERT_EQ(e.procesos->pedidos.size(), 1u);
    const auto& p = e.procesos->pedidos[0];
    EXPECT_EQ(p.program, "/opt/vantorel/node");
    EXPECT_EQ(p.args, std::vector<std::string>{"/opt/vantorel" + SEP + "gestorPerfiles.js"});
    EXPECT_EQ(p.cwd, "/opt/vantorel");
    using Par = std::pair<std::string, std::string>;
    EXPECT_EQ(p.env,
              (std::vector<Par>{{"TOLVEXAR_DATOS", "/home/u/datos" + SEP + "dev.quillora.tolvexar"},
                                {"TOLVEXAR_LOGS", "/home/u/.local/state" + SEP + "dev.quillora.tolvexar" + SEP + "logs"}}));
    EXPECT_EQ(log->contar("Proceso perfiles iniciado (pid 1000)."), 1);

    // Already registered: true, nothing started, nothing logged.
    auto antes = log->lineas().size();
    EXPECT_TRUE(iniciar_servicio(app, "perfiles"));
    EXPECT_EQ(e.procesos->cantidad(), 1u);
    EXPECT_EQ(log->lineas().size(), antes);
}

TEST_F(Servicios, IniciarFallaConElMensajeDeCadaCaso) {
    EXPECT_FALSE(iniciar_servicio(app, "Nucleo"));
    EXPECT_EQ(log->contar("Proceso desconocido: Nucleo"), 1);

    e.shell->fallar_recursos = true;
    EXPECT_FALSE(iniciar_servicio(app, "nucleo"));
    EXPECT_EQ(log->contar("No se pudo resolver la carpeta de recursos: sin carpeta de recursos"), 1);
    e.shell->fallar_recursos = false;

    e.carpetas->roaming.reset();
    EXPECT_FALSE(iniciar_servicio(app, "nucleo"));
    EXPECT_EQ(log->contar("No se pudo resolver la carpeta de datos: sin carpeta roaming"), 1);
    e.carpetas->roaming = "/home/u/.local/share";

    e.procesos->fallar = true;
    EXPECT_FALSE(iniciar_servicio(app, "nucleo"));
    EXPECT_EQ(log->contar("No se pudo iniciar nucleo: No such file or directory"), 1);
    EXPECT_EQ(registrados(), 0u);

    e.procesos->sin_sidecar = "no está /opt/vantorel/node";
    EXPECT_FALSE(iniciar_servicio(app, "nucleo"));
    EXPECT_EQ(log->contar("No se encontró el Node empaquetado: no está /opt/vantorel/node"), 1);
    EXPECT_EQ(e.procesos->pedidos.size(), 1u);  // only the failed launch above asked
    e.procesos->sin_sidecar.reset();

    // Without a logs folder the launch goes on with an empty TOLVEXAR_LOGS.
    e.procesos->fallar = false;
    e.carpetas->local.reset();
    EXPECT_TRUE(iniciar_servicio(app, "remoto"));
    EXPECT_EQ(e.procesos->pedidos.back().env[1], (std::pair<std::string, std::string>{"TOLVEXAR_LOGS", ""}));
    EXPECT_TRUE(app.estado().reinicios_recientes.copy().empty());
}

TEST_F(Servicios, VigilarRegistraLineasRecortadasYLossy) {
    ASSERT_TRUE(iniciar_servicio(app, "nucleo"));
    auto hijo = e.procesos->hijo(pid_de("nucleo"));
    for (const char* l : {"hola\r\n", "mal \xFF byte\n", "con espacio final \xC2\xA0\n"})
        hijo->eventos->push(ChildEvent{ChildEvent::Kind::Line, l, std::nullopt});
    hijo->eventos->push(ChildEvent{ChildEvent::Kind::Error, "roto", std::nullopt});
    EXPECT_TRUE(log->esperar([](auto& l) { return l.contar("[nucleo] con espacio final") == 1; }));
    EXPECT_EQ(log->contar("[nucleo] hola"), 1);
    EXPECT_EQ(log->contar("[nucleo] mal \xEF\xBF\xBD byte"), 1);
    EXPECT_FALSE(log->contiene("roto"));
}

TEST_F(Servicios, SalidaInesperadaReiniciaHastaCincoVeces) {
    ASSERT_TRUE(iniciar_servicio(app, "nucleo"));
    for (int caida = 1; caida <= 6; ++caida) {
        auto pid = pid_de("nucleo");
        ASSERT_NE(pid, 0u) << caida;
        e.procesos->hijo(pid)->terminar(caida == 1 ? std::optional<int>(3) : std::nullopt);
        if (caida <= 5) {
            ASSERT_TRUE(log->esperar([&](auto&) { return e.procesos->cantidad() == std::size_t(caida) + 1; }))
                << caida;
        }
    }
    EXPECT_TRUE(log->esperar([](auto& l) {
        return l.contar("El proceso nucleo se cayó 5 veces en 120 s: no se reinicia más. Cerrá y volvé a abrir Vantorel.") == 1;
    }));
    EXPECT_EQ(log->contar("El proceso nucleo (pid 1000) terminó solo (código Some(3))."), 1);
    EXPECT_EQ(log->contar("El proceso nucleo (pid 1001) terminó solo (código None)."), 1);
    EXPECT_EQ(log->contar("Se vuelve a iniciar el proceso nucleo."), 5);
    EXPECT_EQ(e.procesos->cantidad(), 6u);
    EXPECT_EQ(registrados(), 0u);

    // Another key has its own count.
    ASSERT_TRUE(iniciar_servicio(app, "perfiles"));
    e.procesos->hijo(pid_de("perfiles"))->terminar(1);
    EXPECT_TRUE(log->esperar([](auto& l) { return l.contar("Proceso perfiles iniciado (pid 1007).") == 1; }));
}

TEST_F(Servicios, ApagandoNoReiniciaNiDuranteLaPausa) {
    // One worker: what the pause's end resumes runs before anything posted after it.
    e.ctx->runtime = std::make_unique<Runtime>(1, 2);
    auto reloj = std::make_shared<RelojManual>();
    e.ctx->reloj = reloj;
    ASSERT_TRUE(iniciar_servicio(app, "nucleo"));
    app.estado().apagando = true;
    e.procesos->hijo(1000)->terminar(0);
    EXPECT_TRUE(log->esperar([](auto& l) {
        return l.contar("Proceso nucleo (pid 1000) terminó: Vantorel se está cerrando.") == 1;
    }));
    EXPECT_TRUE(app.estado().reinicios_recientes.copy().empty());

    // A crash seen before the stop began: restart logged, launch dropped.
    app.estado().apagando = false;
    ASSERT_TRUE(iniciar_servicio(app, "nucleo"));
    e.procesos->hijo(1001)->terminar(1);
    ASSERT_TRUE(log->esperar([](auto& l) { return l.contar("Se vuelve a iniciar el proceso nucleo.") == 1; }));
    ASSERT_TRUE(reloj->esperar_dormidos(1));
    app.estado().apagando = true;
    reloj->avanzar(config::PAUSA_REINICIO);
    std::promise<void> despues;
    ASSERT_TRUE(esperar_condicion([&] { return reloj->despertados() == 1; }, 20s));
    asio::post(app.runtime().executor(), [&] { despues.set_value(); });
    despues.get_future().wait();
    EXPECT_EQ(e.procesos->cantidad(), 2u);
}

TEST_F(Servicios, LevantarNoLanzaNadaSiLaCarpetaDeDatosNoSePuedeCrear) {
    auto base = std::filesystem::temp_directory_path() / ("vantorel-datos-" + std::to_string(::getpid()));
    std::filesystem::create_directories(base);
    std::ofstream(base / "dev.quillora.tolvexar") << "un archivo ocupa el lugar";
    e.carpetas->roaming = base;
    app.estado().apagando = true;
    levantar_servicios(app);
    EXPECT_TRUE(log->contiene("No se pudo crear la carpeta de datos: "));
    EXPECT_EQ(e.procesos->cantidad(), 0u);
    EXPECT_TRUE(app.estado().apagando.load());
    EXPECT_EQ(e.tcp->sondeos.load(), 0);

    std::filesystem::remove(base / "dev.quillora.tolvexar");
    e.tcp->abierto = [](std::uint16_t) { return true; };
    levantar_servicios(app);
    EXPECT_TRUE(std::filesystem::is_directory(base / "dev.quillora.tolvexar"));
    EXPECT_FALSE(app.estado().apagando.load());
    EXPECT_EQ(e.procesos->cantidad(), 3u);
    EXPECT_EQ(e.procesos->pedidos[0].args[0], "/opt/vantorel" + SEP + "nucleo.js");
    EXPECT_EQ(e.procesos->pedidos[2].args[0], "/opt/vantorel" + SEP + "replicadorRemoto.js");
    EXPECT_EQ(e.tcp->sondeos.load(), 2);
    EXPECT_FALSE(log->contiene("no arrancaron a tiempo"));
    std::filesystem::remove_all(base);
}

// Each port gets its own 60 attempts: 3211 is not cut short because 3210
// answered late.
TEST_F(Servicios, CadaPuertoTieneSusSesentaIntentos) {
    struct Caso {
        int abre_3210, abre_3211;  // attempt that answers, 0: never
        int sondeos_3210, sondeos_3211;
        int pausas;  // one after every attempt that found its port closed
        bool a_tiempo;
    };
    const std::vector<Caso> casos{
        {60, 60, 60, 60, 118, true},
        {60, 0, 60, 60, 119, false},
        {1, 0, 1, 60, 60, false},
        {0, 1, 60, 0, 60, false},
    };
    auto reloj = std::make_shared<RelojManual>(true);
    e.ctx->reloj = reloj;
    for (const auto& c : casos) {
        SCOPED_TRACE(::testing::Message() << c.abre_3210 << "/" << c.abre_3211);
        std::atomic<int> a3210{0}, a3211{0};
        e.tcp->abierto = [&](std::uint16_t puerto) {
            if (puerto == 3210) return ++a3210 == c.abre_3210;
            return ++a3211 == c.abre_3211;
        };
        const auto ya_pedidas = reloj->pedidas().size();
        auto antes = log->contar("Los servidores de Vantorel no arrancaron a tiempo.");
        levantar_servicios(app);
        EXPECT_EQ(a3210.load(), c.sondeos_3210);
        EXPECT_EQ(a3211.load(), c.sondeos_3211);
        const auto pedidas = reloj->pedidas();
        EXPECT_EQ(pedidas.size() - ya_pedidas, static_cast<std::size_t>(c.pausas));
        for (auto i = ya_pedidas; i < pedidas.size(); ++i) EXPECT_EQ(pedidas[i], Duracion(250ms));
        EXPECT_EQ(log->contar("Los servidores de Vantorel no arrancaron a tiempo.") - antes, c.a_tiempo ? 0 : 1);
    }
}

TEST_F(Servicios, ApagarSinServiciosNiPuertoDevuelveTrueSinLog) {
    EXPECT_TRUE(esperar(app.runtime(), apagar_servicios(app)));
    EXPECT_TRUE(log->lineas().empty());
    EXPECT_EQ(e.tcp->sondeos.load(), 1);
}

TEST_F(Servicios, ApagarEnviaElComandoSoloANucleoYCierraLosDemas) {
    for (auto c : {"nucleo", "perfiles", "remoto"}) ASSERT_TRUE(iniciar_servicio(app, c));
    EXPECT_TRUE(apagar_con_reloj_guiado([&] { return registrados() == 0; }));
    EXPECT_EQ(e.procesos->hijo(1000)->entrada, "apagarTodo\n");
    EXPECT_EQ(e.procesos->hijo(1001)->entrada, "");
    EXPECT_EQ(registrados(), 0u);
    EXPECT_TRUE(e.forzar->pids.empty());
    EXPECT_TRUE(log->esperar([](auto& l) { return l.contar("Proceso remoto (pid 1002) terminó: Vantorel se está cerrando.") == 1; }));
}

TEST_F(Servicios, ApagarEscalaAlCierreForzado) {
    e.procesos->al_crear = [](FakeChild::Datos& d) { d.ignora_terminar = true; };
    for (auto c : {"perfiles", "remoto"}) ASSERT_TRUE(iniciar_servicio(app, c));
    // perfiles ends under the forced kill; remoto had already ended (exit code 128).
    std::atomic<bool> forzados{false};
    e.forzar->accion = [&](std::uint32_t pid) -> Resultado<int> {
        e.procesos->hijo(pid)->terminar(std::nullopt);
        forzados = true;
        return pid == 1000 ? 0 : 128;
    };
    // Time runs out for children that ignore the request; after the forced
    // kill it moves only once they are gone.
    EXPECT_TRUE(apagar_con_reloj_guiado([&] { return !forzados || registrados() == 0; }));
    EXPECT_EQ(log->contar("Los sidecars no terminaron a tiempo; se fuerza su cierre antes de continuar."), 1);
    EXPECT_EQ(log->contar("Se forzó el cierre del sidecar pid 1000 antes de actualizar."), 1);
    EXPECT_TRUE(log->contiene("[DEBUG] El sidecar pid 1001 ya había terminado antes del cierre forzado."));
    EXPECT_EQ(e.procesos->hijo(1000)->entrada, "");  // no nucleo: nothing written
}

TEST_F(Servicios, ApagarSinConfirmarDevuelveFalse) {
    e.procesos->al_crear = [](FakeChild::Datos& d) { d.terminar_falla = true; };
    ASSERT_TRUE(iniciar_servicio(app, "nucleo"));
    e.forzar->accion = [](std::uint32_t) -> Resultado<int> { return fallo("Operation not permitted"); };
    EXPECT_FALSE(esperar(app.runtime(), apagar_servicios(app)));
    EXPECT_EQ(log->contar("No se pudo cerrar nucleo (pid 1000): acceso denegado"), 1);
    EXPECT_EQ(log->contar("No se pudo forzar el cierre del sidecar pid 1000: Operation not permitted"), 1);
    EXPECT_EQ(log->contar("No se confirmó el cierre de todos los sidecars; NSIS no se iniciará."), 1);
    // The handle was taken: a second stop cannot write or terminate through it.
    EXPECT_FALSE(esperar(app.runtime(), apagar_servicios(app)));
    EXPECT_EQ(log->contar("No se pudo cerrar nucleo (pid 1000): acceso denegado"), 1);
    EXPECT_EQ(e.procesos->hijo(1000)->entrada, "apagarTodo\n");
}

// Once a quit began nothing comes up again, and a start still waiting for the
// ports gives up quietly.
TEST_F(Servicios, UnaSalidaEnCursoNoDejaLevantarNada) {
    auto base = std::filesystem::temp_directory_path() / ("vantorel-salida-" + std::to_string(::getpid()));
    e.carpetas->roaming = base;
    e.tcp->abierto = [&](std::uint16_t) {
        app.estado().saliendo.store(true);  // the quit begins during the wait
        return false;
    };
    levantar_servicios(app);
    EXPECT_EQ(e.procesos->cantidad(), 3u);
    EXPECT_EQ(e.tcp->sondeos.load(), 1);
    EXPECT_FALSE(log->contiene("no arrancaron a tiempo"));

    levantar_servicios(app);
    EXPECT_EQ(e.procesos->cantidad(), 3u);
    EXPECT_EQ(e.tcp->sondeos.load(), 1);
    std::filesystem::remove_all(base);
}

// A stop that begins while a service is being launched: the stop may have
// gone through the registry already, so the new child ends at once and its
// monitor takes it out as a child of the quit. Nothing else starts meanwhile.
TEST_F(Servicios, UnArranqueQueSeCruzaConUnApagadoTerminaEnseguida) {
    e.procesos->al_crear = [&](FakeChild::Datos&) { app.estado().apagando.store(true); };
    EXPECT_FALSE(iniciar_servicio(app, "nucleo"));
    EXPECT_TRUE(e.procesos->hijo(1000)->muerto);
    EXPECT_TRUE(log->esperar(
        [](auto& l) { return l.contar("Proceso nucleo (pid 1000) terminó: Vantorel se está cerrando.") == 1; }));
    EXPECT_TRUE(esperar_condicion([&] { return registrados() == 0; }, 10s));

    EXPECT_FALSE(iniciar_servicio(app, "perfiles"));
    EXPECT_EQ(e.procesos->cantidad(), 1u);
    EXPECT_FALSE(log->contiene("Se vuelve a iniciar"));
}

// At a logout the session signals the services as well as the launcher: one
// that ends after the quit began is one of the quit's, and nothing restarts it.
TEST_F(Servicios, UnServicioQueTerminaDuranteUnaSalidaNoSeReinicia) {
    ASSERT_TRUE(iniciar_servicio(app, "remoto"));
    app.estado().saliendo.store(true);
    e.procesos->hijo(1000)->terminar(0);
    EXPECT_TRUE(log->esperar(
        [](auto& l) { return l.contar("Proceso remoto (pid 1000) terminó: Vantorel se está cerrando.") == 1; }));
    EXPECT_FALSE(log->contiene("terminó solo"));
    EXPECT_FALSE(iniciar_servicio(app, "remoto"));
    EXPECT_EQ(e.procesos->cantidad(), 1u);
}
