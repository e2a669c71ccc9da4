#pragma once
// Steps the end-to-end tests share: a clean start, the launcher's windows,
// input through xdotool, and the checks of an orderly end.
#include <gtest/gtest.h>

#include "support/e2e/lanzador.hpp"
#include "support/e2e/procesos.hpp"
#include "support/x11.hpp"

#include <algorithm>
#include <map>

namespace vantorel::e2e {

// A sanitizer report in the launcher's output fails the test that ran it.
inline const bool informes_como_fallos = [] {
    ante_informe_sanitizer = [](const std::string& informe) { ADD_FAILURE() << informe; };
    return true;
}();

// What one start of the launcher left to look at.
struct EnMarcha {
    Window principal = 0;
    std::map<std::string, pid_t> servicios;  // clave → pid, from the log
    std::vector<pid_t> hijos;                // every child the launcher had
};

// Another run of the launcher, or of its services, would answer in its place.
inline void preparar(const Instalacion& inst) {
    ASSERT_EQ(inst.error(), "");
    ASSERT_TRUE(esperar_que(libre_para_arrancar, LIMITE))
        << "otro Vantorel (o algo en los puertos 3210/3211) sigue corriendo en esta máquina";
}

// Every top-level window with a title, for failure messages.
inline std::string describir_ventanas(const Pantalla& x) {
    std::string t;
    for (Window w : x.hijos(x.raiz())) {
        auto titulo = x.titulo(w);
        if (titulo.empty()) continue;
        auto g = x.geometria(w);
        t += std::to_string(w) + " \"" + titulo + "\" pid " + std::to_string(x.pid(w).value_or(0)) +
             (x.visible(w) ? " visible " : " oculta ") + std::to_string(g.ancho) + "x" + std::to_string(g.alto) +
             (x.es_lider(w) ? " (líder)" : "") + "\n";
    }
    return t;
}

// Waits until the launcher shows its main window and its three services have
// started; fails early if the launcher ends first.
inline void esperar_arranque(const Instalacion& inst, Pantalla& x, Hijo& lanzador, EnMarcha& r) {
    ASSERT_TRUE(lanzador.lanzado()) << lanzador.error();
    bool listo = esperar_que(
        [&] {
            if (lanzador.termino()) return true;
            auto w = x.unica("Vantorel");
            if (!w || !x.visible(*w)) return false;
            r.principal = *w;
            return true;
        },
        LIMITE);
    ASSERT_FALSE(lanzador.termino()) << "el lanzador terminó al arrancar: " << describir_estado(lanzador.estado())
                                     << "\n" << leer_archivo(inst.raiz / "salida.txt");
    ASSERT_TRUE(listo && r.principal) << "no apareció la ventana principal\n"
                                      << describir_ventanas(x) << leer_archivo(inst.log());
    // The windows come after both ports answered, so the three launches are logged.
    for (const auto& [clave, pid] : servicios_iniciados(inst.lineas_log())) r.servicios[clave] = pid;
    ASSERT_EQ(r.servicios.size(), 3u) << leer_archivo(inst.log());
    // The engine windows follow the main one.
    ASSERT_TRUE(esperar_que([&] { return x.unica("Vantorel TTS") && x.unica("Vantorel Sonidos"); }, LIMITE));
    r.hijos = hijos_de(lanzador.pid());
}

// A tray host at the bottom of the screen; `panel` is its window once shown.
inline void iniciar_bandeja(const Instalacion& inst, const Pantalla& x, Hijo& trayer, Window& panel) {
    trayer = Hijo::lanzar({"/usr/bin/trayer", "--edge", "bottom", "--widthtype", "request", "--heighttype", "pixel",
                           "--height", "32"},
                          entorno_propio(), inst.raiz / "trayer.txt");
    ASSERT_TRUE(trayer.lanzado()) << trayer.error();
    std::optional<Window> w;
    ASSERT_TRUE(esperar_que([&] { return (w = x.panel_de_bandeja()).has_value(); }, LIMITE));
    panel = *w;
}

// Runs xdotool with the test's own display and waits for it.
inline void xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"/usr/bin/xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    Hijo h = Hijo::lanzar(argv, entorno_propio());
    ASSERT_TRUE(h.lanzado()) << h.error();
    auto st = h.esperar(30s);
    ASSERT_TRUE(salio_con(st, 0)) << "xdotool " << args.front() << ": " << describir_estado(st);
}

// The end of an orderly quit: exit status 0, every service logged as ended
// because the launcher is closing, the ports closed, and no child of the
// launcher (services, web processes) left behind.
inline void comprobar_salida_ordenada(const Instalacion& inst, Hijo& lanzador, const EnMarcha& r) {
    auto st = lanzador.esperar(LIMITE);
    ASSERT_TRUE(salio_con(st, 0)) << describir_estado(st) << "\n" << leer_archivo(inst.log());
    auto lineas = inst.lineas_log();
    // The polite stage reached the first service.
    EXPECT_EQ(cuantas(lineas, mensaje_igual("[nucleo] Se recibió apagarTodo: se apagan los servicios.")), 1u);
    for (const auto& [clave, pid] : r.servicios) {
        const std::string fin =
            "Proceso " + clave + " (pid " + std::to_string(pid) + ") terminó: Vantorel se está cerrando.";
        EXPECT_EQ(cuantas(lineas, mensaje_igual(fin)), 1u) << fin << "\n" << leer_archivo(inst.log());
    }
    EXPECT_EQ(cuantas(lineas, mensaje_empieza("El proceso ")), 0u) << "un servicio terminó solo";
    EXPECT_FALSE(puerto_acepta(PUERTO_NUCLEO));
    EXPECT_FALSE(puerto_acepta(PUERTO_PERFILES));
    EXPECT_EQ(inst.servicios_vivos(), std::vector<pid_t>{});
    EXPECT_TRUE(esperar_que([&] { return vivos(r.hijos).empty(); }, LIMITE))
        << "quedaron hijos del lanzador: " << ::testing::PrintToString(vivos(r.hijos));
}

}  // namespace vantorel::e2e
