// The main window against a second start of the program and against being
// closed, with the real launcher and the reference services.
#include "support/e2e/escenario.hpp"

using namespace vantorel::e2e;

namespace {

bool centrada(const Pantalla& x, Window w) {
    auto g = x.geometria(w);
    return std::abs(g.x - (x.ancho() - g.ancho) / 2) <= 1 && std::abs(g.y - (x.alto() - g.alto) / 2) <= 1;
}

// A second copy with the same environment hands over and ends at once,
// without a launch of its own.
void segundo_inicio(const Instalacion& inst) {
    Hijo segundo = inst.iniciar("segunda.txt");
    ASSERT_TRUE(segundo.lanzado()) << segundo.error();
    auto st = segundo.esperar(LIMITE);
    ASSERT_TRUE(salio_con(st, 0)) << describir_estado(st) << "\n" << leer_archivo(inst.raiz / "segunda.txt");
    auto lineas = inst.lineas_log();
    EXPECT_EQ(cuantas(lineas, mensaje_empieza("Recursos en: ")), 1u);
    EXPECT_EQ(servicios_iniciados(lineas).size(), 3u);
}

}  // namespace

// Hidden, moved away and without focus, the main window comes back centred
// and focused on a second start; nothing else changes. Closing it then quits.
TEST(VentanaPrincipal, SegundoInicioLaTraeYCerrarlaSale) {
    Instalacion inst;
    ASSERT_NO_FATAL_FAILURE(preparar(inst));
    Pantalla x;
    ASSERT_TRUE(x.abierta());
    Hijo trayer;
    Window panel = 0;
    ASSERT_NO_FATAL_FAILURE(iniciar_bandeja(inst, x, trayer, panel));

    Hijo lanzador = inst.iniciar();
    EnMarcha r;
    ASSERT_NO_FATAL_FAILURE(esperar_arranque(inst, x, lanzador, r));
    const Window principal = r.principal;
    ASSERT_TRUE(esperar_que([&] { return x.iconos_de(panel, lanzador.pid()).size() == 1; }, LIMITE));
    auto ventanas_propias = [&] {
        auto v = x.ventanas_de(lanzador.pid());
        std::sort(v.begin(), v.end());
        return v;
    };
    const auto ventanas = ventanas_propias();
    ASSERT_EQ(ventanas.size(), 3u);

    // As a window manager would leave it after minimising: unmapped, away
    // from the centre, the focus elsewhere.
    x.mover(principal, 0, 0);
    x.ocultar(principal);
    x.enfocar_raiz();
    ASSERT_TRUE(esperar_que([&] { return !x.visible(principal) && !centrada(x, principal); }, LIMITE));

    ASSERT_NO_FATAL_FAILURE(segundo_inicio(inst));
    EXPECT_TRUE(esperar_que([&] { return x.visible(principal) && centrada(x, principal); }, LIMITE));
    EXPECT_TRUE(esperar_que([&] { return x.dentro_de(x.foco(), principal); }, LIMITE)) << "sin foco";
    EXPECT_EQ(ventanas_propias(), ventanas);
    EXPECT_EQ(x.ventanas("Vantorel").size(), 1u);
    EXPECT_EQ(x.debajo(panel, [&](Window w) { return x.es_incrustable(w); }).size(), 1u) << "otro ícono en la bandeja";
    EXPECT_FALSE(lanzador.termino());

    r.hijos = hijos_de(lanzador.pid());
    x.pedir_cierre(principal);
    EXPECT_TRUE(esperar_que([&] { return !x.visible(principal) || lanzador.termino(); }, LIMITE));
    ASSERT_NO_FATAL_FAILURE(comprobar_salida_ordenada(inst, lanzador, r));
}

// Closing the main window hides it while the services are still being
// stopped; a second start in that time shows it again, and the program still
// ends once they have stopped. The first service is held stopped so that the
// quit lasts as long as the test needs: the launcher keeps waiting for its
// port to close.
TEST(VentanaPrincipal, SegundoInicioDuranteLaSalida) {
    Instalacion inst;
    ASSERT_NO_FATAL_FAILURE(preparar(inst));
    Pantalla x;
    ASSERT_TRUE(x.abierta());
    Hijo lanzador = inst.iniciar();
    EnMarcha r;
    ASSERT_NO_FATAL_FAILURE(esperar_arranque(inst, x, lanzador, r));
    const Window principal = r.principal;
    r.hijos = hijos_de(lanzador.pid());

    Pausa nucleo(r.servicios.at("nucleo"));
    ASSERT_TRUE(esperar_que([&] { return Pausa::detenido(r.servicios.at("nucleo")); }, LIMITE));

    x.pedir_cierre(principal);
    ASSERT_TRUE(esperar_que([&] { return !x.visible(principal) || lanzador.termino(); }, LIMITE));
    // With the first service held, the stop cannot have got anywhere yet.
    bool todos_vivos = std::all_of(r.servicios.begin(), r.servicios.end(), [](const auto& s) { return vivo(s.second); });
    ASSERT_TRUE(todos_vivos && !lanzador.termino()) << "la ventana no se ocultó al cerrarla sino al terminar";

    ASSERT_NO_FATAL_FAILURE(segundo_inicio(inst));
    EXPECT_TRUE(esperar_que([&] { return x.visible(principal); }, LIMITE)) << "el segundo inicio no la mostró";
    EXPECT_FALSE(lanzador.termino()) << "terminó sin que el núcleo se apagara";

    nucleo.seguir();
    ASSERT_NO_FATAL_FAILURE(comprobar_salida_ordenada(inst, lanzador, r));
}
