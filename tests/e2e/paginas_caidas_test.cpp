// A window whose web process ends (a crash, or out of memory) gets its page
// back: the hidden sound engine keeps answering the widget shortcuts without
// anyone reloading it. The real launcher and services, with the test's probe
// added to each of the three pages; the three share one web process, which is
// killed from outside, and every page it served comes back.
#include "support/e2e/escenario.hpp"
#include "support/e2e/sondas.hpp"

using namespace vantorel::e2e;

namespace {

const std::string RUTA = "/widgets/sonido-prueba";

// The launcher's web processes: its children that run WebKit's web process.
std::vector<pid_t> procesos_web(pid_t lanzador) {
    std::vector<pid_t> v;
    for (pid_t p : hijos_de(lanzador)) {
        auto argv = separar(leer_archivo("/proc/" + std::to_string(p) + "/cmdline"), '\0');
        if (!argv.empty() && fs::path(argv[0]).filename() == "WebKitWebProcess") v.push_back(p);
    }
    return v;
}

const std::string PULSACION = "[nucleo] Atajo " + RUTA + ": pulsación ";

// The server's line for each press of the route, in order.
std::vector<std::string> pulsaciones(const Instalacion& inst) {
    std::vector<std::string> v;
    for (const auto& t : inst.lineas_log())
        if (auto l = interpretar_linea(t); l && l->mensaje.starts_with(PULSACION)) v.push_back(l->mensaje);
    return v;
}

// Presses the widget route until the local server says a sound engine heard a
// press ("pulsación N." rather than "(el motor de sonidos no está
// conectado)."). False when none was heard.
bool presionar_hasta_que_suene(const Instalacion& inst) {
    return esperar_que(
        [&] {
            const auto antes = pulsaciones(inst).size();
            auto respuesta = pedir_http("POST", RUTA);
            if (!respuesta || respuesta->estado != 200) return false;
            std::vector<std::string> despues;
            if (!esperar_que([&] { return (despues = pulsaciones(inst)).size() > antes; }, 10s)) return false;
            return !despues.back().ends_with("conectado).");
        },
        LIMITE, 250ms);
}

}  // namespace

TEST(PaginasCaidas, CadaVentanaRecuperaSuPaginaYElMotorDeSonidosVuelveASonar) {
    Instalacion inst;
    ASSERT_NO_FATAL_FAILURE(preparar(inst));
    Sondas sondas;
    ASSERT_EQ(sondas.error(), "");
    const std::map<std::string, std::string> ventanas{
        {"main", PAGINA_PRINCIPAL}, {"tts-motor", PAGINA_TTS}, {"sonidos-motor", PAGINA_SONIDOS}};
    for (const auto& [_, pagina] : ventanas) ASSERT_EQ(sondas.inyectar(inst, pagina), "");
    Pantalla x;
    ASSERT_TRUE(x.abierta());
    Hijo lanzador = inst.iniciar();
    EnMarcha r;
    ASSERT_NO_FATAL_FAILURE(esperar_arranque(inst, x, lanzador, r));

    std::map<std::string, std::string> documento;  // page → the probe's instance, one per document
    for (const auto& [_, pagina] : ventanas) {
        auto carga = sondas.esperar_carga(pagina);
        ASSERT_TRUE(carga) << pagina << " no cargó\n" << leer_archivo(inst.log());
        documento[pagina] = carga->value("instancia", "");
    }
    ASSERT_TRUE(presionar_hasta_que_suene(inst)) << "el motor de sonidos nunca se conectó\n"
                                                 << leer_archivo(inst.log());

    // The launcher's own pages share one web process: it goes.
    auto web = procesos_web(lanzador.pid());
    ASSERT_EQ(web.size(), 1u) << ::testing::PrintToString(hijos_de(lanzador.pid()));
    kill(web.front(), SIGKILL);

    for (const auto& [etiqueta, pagina] : ventanas) {
        SCOPED_TRACE(etiqueta);
        EXPECT_TRUE(inst.esperar_linea(mensaje_empieza("el proceso web de la ventana \"" + etiqueta + "\" terminó (")))
            << leer_archivo(inst.log());
        EXPECT_TRUE(inst.esperar_linea(mensaje_igual("Se vuelve a cargar la página de la ventana \"" + etiqueta + "\".")));
        // The same address, in a new document.
        auto de_nuevo = sondas.esperar([&](const Json& j) {
            return j.value("tipo", "") == "carga" && j.value("pagina", "") == pagina &&
                   j.value("instancia", "") != documento[pagina];
        }, LIMITE);
        ASSERT_TRUE(de_nuevo) << pagina << " no volvió\n" << leer_archivo(inst.log());
        EXPECT_EQ(de_nuevo->value("href", ""), pagina);
    }
    EXPECT_EQ(sondas.cargas(PAGINA_SONIDOS).size(), 2u);

    // The sound engine is back on the server's notices: the next press is heard.
    EXPECT_TRUE(presionar_hasta_que_suene(inst)) << "el motor de sonidos no volvió a conectarse\n"
                                                 << leer_archivo(inst.log());
    // Reloaded, the pages share one process again.
    EXPECT_EQ(procesos_web(lanzador.pid()).size(), 1u);
    EXPECT_EQ(cuantas(inst.lineas_log(), mensaje_empieza("La página de la ventana ")), 0u);
    EXPECT_EQ(cuantas(inst.lineas_log(), mensaje_empieza("El proceso ")), 0u) << "un servicio terminó solo";

    r.hijos = hijos_de(lanzador.pid());
    x.pedir_cierre(r.principal);
    ASSERT_NO_FATAL_FAILURE(comprobar_salida_ordenada(inst, lanzador, r));
}
