// A normal start with a tray host, and the quit from the tray menu: the real
// launcher, the reference services and real windows under this test's Xvfb.
#include "support/e2e/escenario.hpp"

using namespace vantorel::e2e;

namespace {

const std::regex FORMA_INFO(R"(^\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[app_lib\]\[INFO\] .*$)");

}  // namespace

TEST(Bandeja, ArranqueNormalYSalidaDesdeElMenu) {
    Instalacion inst;
    ASSERT_NO_FATAL_FAILURE(preparar(inst));
    Pantalla x;
    ASSERT_TRUE(x.abierta());

    Hijo trayer;
    Window panel = 0;
    ASSERT_NO_FATAL_FAILURE(iniciar_bandeja(inst, x, trayer, panel));

    Hijo lanzador = inst.iniciar();
    ASSERT_TRUE(lanzador.lanzado()) << lanzador.error();
    // The tray icon comes from the setup hook, before the services are even
    // started; the windows only after both ports answered. (The icon's own
    // window is a bare top-level window until the panel embeds it: what
    // counts is a window on screen.)
    bool icono_antes_que_ventanas = false;
    std::string al_aparecer;
    ASSERT_TRUE(esperar_que(
        [&] {
            auto propias = x.ventanas_de(lanzador.pid());
            bool hay_ventana =
                std::any_of(propias.begin(), propias.end(), [&](Window w) { return x.visible(w); });
            bool hay_icono = !x.iconos_de(panel, lanzador.pid()).empty();
            if (hay_ventana) {
                icono_antes_que_ventanas = hay_icono;
                al_aparecer = describir_ventanas(x);
            }
            return hay_ventana || lanzador.termino();
        },
        LIMITE, 5ms));
    EXPECT_TRUE(icono_antes_que_ventanas) << al_aparecer;

    EnMarcha r;
    ASSERT_NO_FATAL_FAILURE(esperar_arranque(inst, x, lanzador, r));

    // The two folder lines, in this order, before anything about the services.
    auto lineas = inst.lineas_log();
    auto recursos = primera(lineas, mensaje_igual("Recursos en: " + inst.recursos.string()));
    auto datos = primera(lineas, mensaje_igual("Datos de usuario en: " + inst.carpeta_datos().string()));
    auto primer_proceso = primera(lineas, mensaje_empieza("Proceso "));
    ASSERT_TRUE(recursos && datos && primer_proceso) << leer_archivo(inst.log());
    EXPECT_EQ(*datos, *recursos + 1);
    EXPECT_LT(*datos, *primer_proceso);
    EXPECT_TRUE(std::regex_match(lineas[*recursos], FORMA_INFO)) << lineas[*recursos];
    EXPECT_TRUE(std::regex_match(lineas[*datos], FORMA_INFO)) << lineas[*datos];
    EXPECT_TRUE(std::filesystem::is_directory(inst.carpeta_datos()));

    // Exactly three windows, all the launcher's own.
    auto propias = x.ventanas_de(lanzador.pid());
    std::multiset<std::string> titulos;
    for (Window w : propias) titulos.insert(x.titulo(w));
    EXPECT_EQ(titulos, (std::multiset<std::string>{"Vantorel", "Vantorel TTS", "Vantorel Sonidos"}));

    const Window principal = r.principal;
    EXPECT_TRUE(x.visible(principal));
    auto g = x.geometria(principal);
    EXPECT_EQ(g.ancho, 1200);
    EXPECT_EQ(g.alto, 800);
    EXPECT_EQ(x.decoraciones(principal), std::optional<long>(0));
    auto pistas = x.pistas(principal);
    EXPECT_TRUE(pistas.flags & PMinSize);
    EXPECT_EQ(pistas.min_width, 900);
    EXPECT_EQ(pistas.min_height, 600);

    for (const char* titulo : {"Vantorel TTS", "Vantorel Sonidos"}) {
        SCOPED_TRACE(titulo);
        auto w = x.unica(titulo);
        ASSERT_TRUE(w);
        EXPECT_FALSE(x.visible(*w));
        // Out of the taskbar: GDK writes the skip hints when it maps a
        // window, and a window that was never mapped is in no taskbar.
        if (x.tiene_estado(*w)) {
            EXPECT_TRUE(x.estado(*w).count("_NET_WM_STATE_SKIP_TASKBAR"));
        }
    }

    // One icon, embedded in the panel.
    auto iconos = x.iconos_de(panel, lanzador.pid());
    ASSERT_EQ(iconos.size(), 1u);
    ASSERT_TRUE(x.visible(iconos[0]));

    // A click on the icon opens the menu; its one item quits.
    r.hijos = hijos_de(lanzador.pid());
    auto icono = x.geometria(iconos[0]);
    ASSERT_TRUE(x.emergentes_de(lanzador.pid()).empty());
    ASSERT_NO_FATAL_FAILURE(xdotool({"mousemove", std::to_string(icono.x + icono.ancho / 2),
                                     std::to_string(icono.y + icono.alto / 2), "click", "1"}));
    ASSERT_TRUE(esperar_que([&] { return !x.emergentes_de(lanzador.pid()).empty(); }, LIMITE))
        << "el clic no abrió el menú de la bandeja";
    // The open menu holds the keyboard: from then on keys go to it.
    ASSERT_TRUE(esperar_que([&] { return x.teclado_tomado(); }, LIMITE));
    ASSERT_NO_FATAL_FAILURE(xdotool({"key", "Down", "Return"}));

    ASSERT_NO_FATAL_FAILURE(comprobar_salida_ordenada(inst, lanzador, r));
    EXPECT_TRUE(x.ventanas_de(lanzador.pid()).empty());
    EXPECT_TRUE(x.iconos_de(panel, lanzador.pid()).empty());
    EXPECT_EQ(cuantas(inst.lineas_log(), mensaje_empieza("Recursos en: ")), 1u);

    trayer.senal(SIGTERM);
    EXPECT_TRUE(trayer.esperar(LIMITE));
}
