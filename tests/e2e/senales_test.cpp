// A logout or a `kill` is an orderly quit: SIGTERM (and SIGINT, SIGHUP) stops
// the services in their stages, polite command first, and the launcher ends
// with 0, also when more signals follow and when the services are still
// starting. The real launcher and the reference services, judged from the
// log and /proc.
#include "support/e2e/escenario.hpp"

#include <fstream>

using namespace vantorel::e2e;

namespace {

const std::string PRIMERA = "Se recibió SIGTERM: Vantorel se cierra en orden.";

std::string otra(const std::string& senal) {
    return "Se recibió " + senal + " mientras Vantorel se cierra; se sigue cerrando en orden.";
}

}  // namespace

// The first service is held still while the quit runs, so the signals that
// follow certainly come during it; none of them cuts it short.
TEST(Senales, SigtermCierraEnOrdenYLasSiguientesSoloSeAnotan) {
    Instalacion inst;
    ASSERT_NO_FATAL_FAILURE(preparar(inst));
    Pantalla x;
    ASSERT_TRUE(x.abierta());
    Hijo lanzador = inst.iniciar();
    EnMarcha r;
    ASSERT_NO_FATAL_FAILURE(esperar_arranque(inst, x, lanzador, r));

    {
        Pausa quieto(r.servicios.at("nucleo"));
        ASSERT_TRUE(esperar_que([&] { return Pausa::detenido(r.servicios.at("nucleo")); }, LIMITE));
        lanzador.senal(SIGTERM);
        ASSERT_TRUE(inst.esperar_linea(mensaje_igual(PRIMERA))) << leer_archivo(inst.log());
        const std::pair<int, const char*> siguientes[] = {{SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGINT, "SIGINT"}};
        for (const auto& [s, nombre] : siguientes) {
            lanzador.senal(s);
            const std::string linea = otra(nombre);
            EXPECT_TRUE(inst.esperar_linea(mensaje_igual(linea))) << linea << "\n" << leer_archivo(inst.log());
        }
        EXPECT_FALSE(lanzador.termino());
    }

    ASSERT_NO_FATAL_FAILURE(comprobar_salida_ordenada(inst, lanzador, r));
    auto lineas = inst.lineas_log();
    auto primera_linea = primera(lineas, mensaje_igual(PRIMERA));
    auto apagar = primera(lineas, mensaje_igual("[nucleo] Se recibió apagarTodo: se apagan los servicios."));
    ASSERT_TRUE(primera_linea && apagar);
    EXPECT_LT(*primera_linea, *apagar);
    EXPECT_EQ(interpretar_linea(lineas[*primera_linea])->nivel, "INFO");
    EXPECT_EQ(cuantas(lineas, mensaje_igual(PRIMERA)), 1u);
    EXPECT_EQ(cuantas(lineas, mensaje_igual(otra("SIGTERM"))), 1u);
    EXPECT_EQ(interpretar_linea(lineas[*primera(lineas, mensaje_igual(otra("SIGHUP")))])->nivel, "WARN");
}

// While the launcher still waits for the profile service (which here never
// opens its port), a SIGTERM stops what was started, politely, and no window
// comes up after it.
TEST(Senales, SigtermMientrasLosServiciosArrancan) {
    Instalacion inst;
    ASSERT_NO_FATAL_FAILURE(preparar(inst));
    {
        std::ofstream mudo(inst.recursos / "gestorPerfiles.js", std::ios::trunc);
        mudo << "'use strict';\n// Never opens port 3211: the launcher keeps waiting for it.\n"
                "setInterval(() => {}, 1 << 30);\n";
        ASSERT_TRUE(mudo.good());
    }
    Pantalla x;
    ASSERT_TRUE(x.abierta());
    Hijo lanzador = inst.iniciar();
    ASSERT_TRUE(lanzador.lanzado()) << lanzador.error();

    // The first service answers (the polite command can reach it) and the
    // last one was launched: the start is in its wait for port 3211.
    ASSERT_TRUE(inst.esperar_linea(mensaje_empieza("[nucleo] Núcleo escuchando en "))) << leer_archivo(inst.log());
    ASSERT_TRUE(inst.esperar_linea(mensaje_empieza("Proceso remoto iniciado "))) << leer_archivo(inst.log());
    ASSERT_TRUE(x.ventanas_de(lanzador.pid()).empty()) << describir_ventanas(x);
    EnMarcha r;
    for (const auto& [clave, pid] : servicios_iniciados(inst.lineas_log())) r.servicios[clave] = pid;
    ASSERT_EQ(r.servicios.size(), 3u);
    r.hijos = hijos_de(lanzador.pid());

    lanzador.senal(SIGTERM);
    bool ventana = false;
    esperar_que(
        [&] {
            ventana = ventana || !x.ventanas_de(lanzador.pid()).empty();
            return lanzador.termino();
        },
        LIMITE);
    EXPECT_FALSE(ventana) << "apareció una ventana durante la salida";
    ASSERT_NO_FATAL_FAILURE(comprobar_salida_ordenada(inst, lanzador, r));
    auto lineas = inst.lineas_log();
    auto senal = primera(lineas, mensaje_igual(PRIMERA));
    ASSERT_TRUE(senal) << leer_archivo(inst.log());
    // Still in the wait when the signal came, and nothing started after it.
    EXPECT_EQ(cuantas(lineas, mensaje_igual("Los servidores de Vantorel no arrancaron a tiempo.")), 0u);
    EXPECT_EQ(servicios_iniciados(lineas).size(), 3u);
    EXPECT_EQ(cuantas(lineas, mensaje_empieza("no se pudo crear la ventana")), 0u);
}
