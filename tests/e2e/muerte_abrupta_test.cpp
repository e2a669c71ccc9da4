// A launcher killed with SIGKILL runs no code of its own: its services must
// still go with it, and nothing of that run may stand in the way of the next.
#include "support/e2e/escenario.hpp"

using namespace vantorel::e2e;

TEST(MuerteAbrupta, LosServiciosMuerenConElLanzador) {
    Instalacion inst;
    ASSERT_NO_FATAL_FAILURE(preparar(inst));
    Pantalla x;
    ASSERT_TRUE(x.abierta());

    {
        Hijo lanzador = inst.iniciar();
        EnMarcha r;
        ASSERT_NO_FATAL_FAILURE(esperar_arranque(inst, x, lanzador, r));
        ASSERT_TRUE(puerto_acepta(PUERTO_NUCLEO) && puerto_acepta(PUERTO_PERFILES));
        for (const auto& [clave, pid] : r.servicios) ASSERT_TRUE(vivo(pid)) << clave;
        r.hijos = hijos_de(lanzador.pid());

        lanzador.senal(SIGKILL);
        auto st = lanzador.esperar(LIMITE);
        ASSERT_TRUE(st && WIFSIGNALED(*st) && WTERMSIG(*st) == SIGKILL) << describir_estado(st);

        EXPECT_TRUE(esperar_que([&] { return inst.servicios_vivos().empty(); }, LIMITE))
            << "servicios huérfanos: " << ::testing::PrintToString(inst.servicios_vivos());
        for (const auto& [clave, pid] : r.servicios) EXPECT_FALSE(vivo(pid)) << clave;
        EXPECT_TRUE(esperar_que([&] { return vivos(r.hijos).empty(); }, LIMITE))
            << "hijos huérfanos: " << ::testing::PrintToString(vivos(r.hijos));
        EXPECT_TRUE(esperar_que([] { return !puerto_acepta(PUERTO_NUCLEO) && !puerto_acepta(PUERTO_PERFILES); },
                                LIMITE));
        EXPECT_FALSE(instancia_tomada());
        EXPECT_TRUE(esperar_que([&] { return x.ventanas_de(lanzador.pid()).empty(); }, LIMITE));
    }

    // The next start finds the ports, the single-instance name and the data
    // folder free, starts in full and quits in order.
    Hijo lanzador = inst.iniciar("salida2.txt");
    EnMarcha r;
    ASSERT_NO_FATAL_FAILURE(esperar_arranque(inst, x, lanzador, r));
    EXPECT_EQ(cuantas(inst.lineas_log(), mensaje_empieza("Recursos en: ")), 2u);
    r.hijos = hijos_de(lanzador.pid());
    x.pedir_cierre(r.principal);
    ASSERT_NO_FATAL_FAILURE(comprobar_salida_ordenada(inst, lanzador, r));
}
