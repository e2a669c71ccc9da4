// Window set, tray, close and second start over a fake shell.
#include "config/config.hpp"
#include "services/servicios.hpp"
#include "shell/shell.hpp"
#include "support/fakes.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace vantorel;
using namespace vantorel::prueba;
using namespace std::chrono_literals;

namespace {

// Members are built in the order they are declared: the log capture first, then the fakes, then
// the App taken from them. app depends on e, so it must stay below it, and log stays first so that
// it is in place before the rest is built.
struct ShellCore : ::testing::Test {
    std::shared_ptr<CapturaLog> log = capturar_log();
    Entorno e;
    App app = e.app();
};

}  // namespace

TEST(Ventanas, OpcionesDeCadaVentana) {
    // Pins the length of the shared browser arguments; a deliberate edit of that text has to
    // change this number too.
    EXPECT_EQ(config::ARGUMENTOS_NAVEGADOR.size(), 105u);
    auto main = opciones_ventana(0);
    EXPECT_EQ(main.label, "main");
    EXPECT_EQ(main.title, "Vantorel");
    EXPECT_EQ(main.url, "http://localhost:3211/login.html");
    // An ASSERT, because the lines below dereference both optional sizes.
    ASSERT_TRUE(main.inner_size && main.min_inner_size);
    EXPECT_EQ(main.inner_size->width, 1200);
    EXPECT_EQ(main.inner_size->height, 800);
    EXPECT_EQ(main.min_inner_size->width, 900);
    EXPECT_EQ(main.min_inner_size->height, 600);
    EXPECT_TRUE(main.center && main.clamp_to_work_area && main.visible && main.focused);
    EXPECT_FALSE(main.decorations || main.skip_taskbar || main.maximized);

    struct Motor {
        std::size_t fila;
        const char *etiqueta, *titulo, *url;
    };
    // Rows 1 and 2 are the helper windows: unlike main they start hidden, stay out of the taskbar
    // and keep their decorations. Their pages come from different ports, 3211 and 3210, so the two
    // URLs cannot be built from one base.
    for (auto m : {Motor{1, "tts-motor", "Vantorel TTS", "http://localhost:3211/tts-motor.html"},
                   Motor{2, "sonidos-motor", "Vantorel Sonidos", "http://localhost:3210/widgets/sonidos.html"}}) {
        auto o = opciones_ventana(m.fila);
        EXPECT_EQ(o.label, m.etiqueta);
        EXPECT_EQ(o.title, m.titulo);
        EXPECT_EQ(o.url, m.url);
        EXPECT_FALSE(o.visible);
        EXPECT_TRUE(o.skip_taskbar);
        EXPECT_TRUE(o.decorations);
        EXPECT_FALSE(o.inner_size);
    }
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(opciones_ventana(i).browser_args, config::ARGUMENTOS_NAVEGADOR);
}

TEST_F(ShellCore, CrearVentanasSeDetieneEnLaPrimeraQueFalla) {
    struct Caso {
        const char* falla;
        const char* mensaje;
        std::vector<std::string> quedan;
    };
    // Creation runs main, tts-motor, sonidos-motor and stops at the first failure without undoing
    // the earlier ones: if sonidos-motor fails, main and tts-motor are still there. The error
    // joins a text of its own for each window to the shell's reason.
    for (const auto& c : std::vector<Caso>{
             {"main", "no se pudo crear la ventana de Vantorel: falla de prueba", {}},
             {"tts-motor", "no se pudo crear la ventana del motor de TTS: falla de prueba", {"main"}},
             {"sonidos-motor", "no se pudo crear la ventana del motor de sonidos: falla de prueba",
              {"main", "tts-motor"}},
         }) {
        // A fresh set of fakes for each case, since windows left by the previous one would make
        // creation fail on their labels instead of on the forced fault.
        Entorno otro;
        otro.shell->fallar_creacion = {c.falla};
        auto r = crear_ventanas(otro.app());
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.mensaje);
        EXPECT_EQ(otro.shell->orden, c.quedan);
    }
    ASSERT_TRUE(crear_ventanas(app));
    EXPECT_EQ(e.shell->orden, (std::vector<std::string>{"main", "tts-motor", "sonidos-motor"}));
    EXPECT_FALSE(crear_ventanas(app));  // labels already exist
}

TEST_F(ShellCore, SegundoInicioMuestraYCentraSalvoMaximizada) {
    segundo_inicio(app);  // no main yet: nothing happens
    EXPECT_TRUE(e.shell->llamadas.empty());

    ASSERT_TRUE(crear_ventanas(app));
    (void)e.shell->hide("main");
    // Empties the record so that the exact comparison below sees the calls of segundo_inicio
    // alone.
    e.shell->llamadas.clear();
    segundo_inicio(app);
    // The order is part of the check: the window is shown and restored before it is asked whether
    // it is maximized, that answer decides on centring, and focus comes last.
    EXPECT_EQ(e.shell->llamadas, (std::vector<std::string>{"show:main", "unminimize:main", "is_maximized:main",
                                                            "center:main", "focus:main"}));
    EXPECT_TRUE(e.shell->ventanas["main"].visible);

    // A maximized window gets the same sequence without center:main, so it keeps its place.
    e.shell->ventanas["main"].maximizada = true;
    e.shell->llamadas.clear();
    segundo_inicio(app);
    EXPECT_EQ(e.shell->llamadas,
              (std::vector<std::string>{"show:main", "unminimize:main", "is_maximized:main", "focus:main"}));

    // The window is still marked maximized here, but the query itself now fails. A failed query
    // counts as not maximized, so after show, unminimize and is_maximized (indexes 0 to 2) the
    // call at index 3 is the centring.
    e.shell->fallar_maximizada = true;
    e.shell->llamadas.clear();
    segundo_inicio(app);
    EXPECT_EQ(e.shell->llamadas[3], "center:main");
}

TEST_F(ShellCore, CerrarMainLoOcultaYSaleConCero) {
    ASSERT_TRUE(crear_ventanas(app));
    // A false return means the event was not taken over. Closing any of these windows neither
    // hides main nor ends the program, and that also holds for a label crear_ventanas does not
    // make.
    for (auto otra : {"tts-motor", "sonidos-motor", "arcade-lluvia-de-cajas"})
        EXPECT_FALSE(manejar_evento_ventana(app, otra, WindowEvent::CloseRequested));
    EXPECT_FALSE(manejar_evento_ventana(app, "main", WindowEvent::Focused));
    // The fake's exit code stays at -1 until an exit is asked for, so -1 here means that nobody
    // has quit yet.
    EXPECT_EQ(e.shell->salida.load(), -1);

    EXPECT_TRUE(manejar_evento_ventana(app, "main", WindowEvent::CloseRequested));
    EXPECT_FALSE(e.shell->ventanas["main"].visible);
    // The exit may come after the handler has returned, so the test waits for it. The predicate
    // ignores the log entries it is handed and looks just at the exit code.
    EXPECT_TRUE(log->esperar([&](auto&) { return e.shell->salida.load() == 0; }));
}

TEST_F(ShellCore, BandejaConUnSoloItemQueSaleSoloConSalir) {
    ASSERT_TRUE(construir_bandeja(app));
    ASSERT_EQ(e.shell->items_bandeja.size(), 1u);
    EXPECT_EQ(e.shell->items_bandeja[0].id, "salir");
    EXPECT_EQ(e.shell->items_bandeja[0].text, "Salir de Vantorel");
    EXPECT_TRUE(e.shell->items_bandeja[0].enabled);
    EXPECT_FALSE(e.shell->items_bandeja[0].accelerator);

    // Menu ids are compared exactly: a capital letter or a trailing space must not quit.
    e.shell->menu("Salir");
    e.shell->menu("salir ");
    // A quit does not finish inside the menu call, so checking at once could pass while a wrong
    // one was still under way. The pause gives it time to show.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(e.shell->salida.load(), -1);
    e.shell->menu("salir");
    EXPECT_TRUE(log->esperar([&](auto&) { return e.shell->salida.load() == 0; }));

    Entorno sin_icono;
    // Without an icon the tray cannot be built, and the caller gets the failure as a result.
    sin_icono.shell->icono.reset();
    EXPECT_FALSE(construir_bandeja(sin_icono.app()));
}

TEST_F(ShellCore, ConfigurarEscribeLasCarpetasAntesDeTodo) {
    // The process id keeps test runs going on at the same time out of each other's folder. The
    // removal below matters because the test reads the first three lines of the log, where
    // leftovers would show up.
    auto dir = std::filesystem::temp_directory_path() / ("vantorel-setup-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    e.carpetas->local = dir;
    e.carpetas->roaming = dir / "roaming";
    e.tcp->abierto = [](std::uint16_t) { return true; };
    // Dropped so that the non-null check further down proves that configurar itself made the
    // state.
    e.ctx->estado.reset();
    ASSERT_TRUE(configurar(app));
    // The startup task it started runs on: services, then the three windows.
    ASSERT_TRUE(esperar_condicion([&] { return e.shell->window_labels().size() == 3; }, std::chrono::seconds(20)));
    // The lines have to be written out before the file is opened for reading.
    registro::vaciar();
    // The log lives under the local folder, while the user data named in its second line lives
    // under the roaming one; both add the same application id.
    std::ifstream in(dir / "dev.quillora.tolvexar" / "logs" / "Vantorel.log");
    std::string l1, l2, l3;
    std::getline(in, l1);
    std::getline(in, l2);
    std::getline(in, l3);
    // Only the end of each line is compared, which leaves its beginning free. The order is fixed:
    // resources, user data, version.
    EXPECT_TRUE(l1.ends_with("[app_lib][INFO] Recursos en: /opt/vantorel")) << l1;
    EXPECT_TRUE(l2.ends_with("[app_lib][INFO] Datos de usuario en: " + (dir / "roaming" / "dev.quillora.tolvexar").string())) << l2;
    EXPECT_TRUE(l3.ends_with("[app_lib][INFO] Vantorel 0.1.142")) << l3;
    EXPECT_NE(e.ctx->estado, nullptr);
    EXPECT_EQ(e.shell->items_bandeja.size(), 1u);

    // Data folder unresolvable: setup fails before either line.
    auto log2 = capturar_log();
    auto dir2 = dir;
    // Appending with += adds no separator, so this folder is a sibling of dir and not inside it.
    dir2 += "-sin-datos";
    std::filesystem::remove_all(dir2);
    Entorno otro;
    // Only the roaming folder is missing. The local one stays valid, so the log has a place to go
    // and what is checked is the absence of the line.
    otro.carpetas->roaming.reset();
    otro.carpetas->local = dir2;
    EXPECT_FALSE(configurar(otro.app()));
    registro::vaciar();
    std::ifstream in2(dir2 / "dev.quillora.tolvexar" / "logs" / "Vantorel.log");
    std::string todo((std::istreambuf_iterator<char>(in2)), {});
    EXPECT_EQ(todo.find("Recursos en"), std::string::npos);
    in2.close();
    registro::instalar(nullptr);  // its file logger holds the file, which Windows does not remove while open
    std::filesystem::remove_all(dir2);
    // The services left running still hold the first file (on Windows, not removed then).
    std::error_code ec;
    // The error_code overload does not throw, so a file still held by a running service does not
    // fail the test.
    std::filesystem::remove_all(dir, ec);
}

// A SIGTERM (or SIGINT, SIGHUP) is the tray's quit: the polite command, the
// stop, exit 0. One that comes during the quit does not start another: it is
// only logged, and the quit goes on.
TEST_F(ShellCore, SenalDeCierreSaleEnOrdenYLaSiguienteSoloSeAnota) {
    ASSERT_TRUE(iniciar_servicio(app, "nucleo"));
    manejar_senal_cierre(app, "SIGTERM");
    // Sent straight after the first, while that quit is under way. The handler must therefore have
    // marked the quit before it returned.
    manejar_senal_cierre(app, "SIGHUP");
    EXPECT_TRUE(log->esperar([&](auto&) { return e.shell->salida.load() == 0; }));
    EXPECT_TRUE(log->contiene("[INFO] Se recibió SIGTERM: Vantorel se cierra en orden."));
    EXPECT_TRUE(log->contiene("[WARN] Se recibió SIGHUP mientras Vantorel se cierra; se sigue cerrando en orden."));
    EXPECT_EQ(log->contar("Se recibió SIGHUP: Vantorel se cierra en orden."), 0);
    auto nucleo = e.procesos->hijo(1000);
    EXPECT_TRUE(nucleo->muerto);
    std::lock_guard lock(nucleo->m);
    // Exact equality also shows that the second signal did not send the command again. The text is
    // read under the process's own mutex.
    EXPECT_EQ(nucleo->entrada, "apagarTodo\n");
}

TEST_F(ShellCore, SenalDuranteLaSalidaDeLaBandejaSoloSeAnota) {
    ASSERT_TRUE(construir_bandeja(app));
    e.shell->menu("salir");
    // The tray and the signals share one mark for a quit in progress: the menu call has set it by
    // the time it returns, so SIGINT finds it and is merely logged.
    manejar_senal_cierre(app, "SIGINT");
    EXPECT_EQ(log->contar("Se recibió SIGINT mientras Vantorel se cierra; se sigue cerrando en orden."), 1);
    EXPECT_EQ(log->contar("Se recibió SIGINT: Vantorel se cierra en orden."), 0);
    EXPECT_TRUE(log->esperar([&](auto&) { return e.shell->salida.load() == 0; }));
}

namespace {
// Places test times 1000 hours after the zero instant, so that a time of 0 s is not the same as a
// default-constructed Instante.
Instante en(std::chrono::milliseconds ms) { return Instante{} + 1000h + ms; }
}  // namespace

TEST(PoliticaRecarga, TresPorMinutoYDespuesLaVentanaQuedaSinRecargar) {
    using R = Recarga;
    struct Caso {
        const char* nombre;
        std::vector<std::chrono::milliseconds> caidas;  // instants of successive ends of the web process
        std::vector<Recarga> esperado;
    };
    // Three reloads are granted in a sliding window of 60 whole seconds. With grants at 0, 1 and 2
    // s, a fall at 60 s finds the first one expired and is granted; at 59.9 s its age is cut to
    // 59, three still count, and the window is given up. After that, even an hour's wait changes
    // nothing.
    const std::vector<Caso> casos{
        {"cuatro en 30 s", {0s, 10s, 20s, 30s}, {R::Conceder, R::Conceder, R::Conceder, R::Abandonar}},
        {"la más vieja sale a los 60 s", {0s, 1s, 2s, 60s}, {R::Conceder, R::Conceder, R::Conceder, R::Conceder}},
        {"a 59.9 s todavía cuenta", {0s, 1s, 2s, 59900ms}, {R::Conceder, R::Conceder, R::Conceder, R::Abandonar}},
        {"segundos enteros: 60.5 s es 60", {0s, 0s, 500ms, 60500ms},
         {R::Conceder, R::Conceder, R::Conceder, R::Conceder}},
        {"abandonada es para siempre", {0s, 1s, 2s, 3s, 3600s},
         {R::Conceder, R::Conceder, R::Conceder, R::Abandonar, R::YaAbandonada}},
        {"una por minuto, sin fin", {0s, 60s, 120s, 180s, 240s, 300s},
         {R::Conceder, R::Conceder, R::Conceder, R::Conceder, R::Conceder, R::Conceder}},
    };
    for (const auto& c : casos) {
        RecargasPagina r;
        for (std::size_t i = 0; i < c.caidas.size(); ++i)
            EXPECT_EQ(decidir_recarga(r, en(c.caidas[i])), c.esperado[i]) << c.nombre << " caída " << i;
        // Expired grants are dropped from the record, so it stays at three or fewer even in the
        // case with six grants.
        EXPECT_LE(r.concedidas.size(), 3u) << c.nombre;
    }
}

// Each window keeps its own count; the warning comes once, and a window made
// again under the same label starts afresh.
TEST_F(ShellCore, PaginaSinProcesoWebSeVuelveACargarHastaTresVecesPorVentana) {
    auto reloj = std::make_shared<RelojManual>();
    // Starts the manual clock at the same 1000 hour offset that en() uses.
    reloj->avanzar(en(0s) - Instante{});
    e.ctx->reloj = reloj;
    ASSERT_TRUE(crear_ventanas(app));
    // Counts under the fake shell's mutex, the one that guards its list of calls.
    auto cargas = [&](const std::string& etiqueta) {
        std::lock_guard lock(e.shell->m);
        return std::count(e.shell->llamadas.begin(), e.shell->llamadas.end(), "reload:" + etiqueta);
    };
    // Three falls at the same instant use up the allowance of this window; the one of tts-motor
    // after them is still granted because each label has its own record.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(manejar_evento_ventana(app, "sonidos-motor", WindowEvent::WebProcessEnded));
    EXPECT_FALSE(manejar_evento_ventana(app, "tts-motor", WindowEvent::WebProcessEnded));
    // Ten seconds later the three grants still count, so this fourth fall gives the window up and
    // writes the warning.
    reloj->avanzar(10s);
    EXPECT_FALSE(manejar_evento_ventana(app, "sonidos-motor", WindowEvent::WebProcessEnded));
    // Ten minutes would have expired all three grants, but giving up is final: no reload and no
    // second warning, as the counts below show.
    reloj->avanzar(10min);
    EXPECT_FALSE(manejar_evento_ventana(app, "sonidos-motor", WindowEvent::WebProcessEnded));
    EXPECT_EQ(cargas("sonidos-motor"), 3);
    EXPECT_EQ(cargas("tts-motor"), 1);
    EXPECT_EQ(log->contar("Se vuelve a cargar la página de la ventana \"sonidos-motor\"."), 3);
    const std::string aviso =
        "La página de la ventana \"sonidos-motor\" ya se volvió a cargar 3 veces en 60 s: no se vuelve a cargar más. "
        "Cerrá y volvé a abrir Vantorel.";
    EXPECT_EQ(log->contar(aviso), 1);
    EXPECT_TRUE(log->contiene("[WARN] " + aviso));
    EXPECT_EQ(e.shell->salida.load(), -1);

    // Destroyed erases the record kept under the label, so the next fall is granted and the total
    // goes from 3 to 4.
    EXPECT_FALSE(manejar_evento_ventana(app, "sonidos-motor", WindowEvent::Destroyed));
    EXPECT_FALSE(manejar_evento_ventana(app, "sonidos-motor", WindowEvent::WebProcessEnded));
    EXPECT_EQ(cargas("sonidos-motor"), 4);

    // A window that is gone: the shell's refusal is logged, nothing else.
    EXPECT_FALSE(manejar_evento_ventana(app, "arcade-lluvia-de-cajas", WindowEvent::WebProcessEnded));
    EXPECT_EQ(log->contar("No se pudo volver a cargar la página de la ventana \"arcade-lluvia-de-cajas\": no existe"), 1);
}
