// Two figures of the page bridge on the real launcher, its real services and
// WebKitGTK (run it under `xvfb-run -a`, best in a private network namespace):
//
//   puente_ida_y_vuelta [llamadas=1000] [aperturas=10] [juego=real|sonda]
//
// - Round trip of a call: a probe page in the main window calls
//   `progreso_descarga` that many times in a row, timing each call with
//   performance.now() from just before `invoke` to its promise settling
//   (through the relay, the message handler, the permission check, the
//   command and back), after a warm-up. WebKit gives pages that clock in
//   whole milliseconds, coarser than one call, so the page also times each
//   block of BLOQUE calls: the per-call figures come from those blocks, the
//   single-call ones are printed as the page saw them.
// - Opening a game: from the main page's call of `abrir_juego_arcade` to the
//   load event of the game's page in its new window (the real game page with
//   the probe added), both read on the pages' common clock
//   (performance.timeOrigin + performance.now()); the window is closed
//   between openings. With `sonda` the game page is the bare probe page,
//   which leaves out what the game itself costs to load.
#include "support/e2e/lanzador.hpp"
#include "support/e2e/sondas.hpp"
#include "support/x11.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>

using namespace vantorel::e2e;

namespace {

constexpr int CALENTAMIENTO = 100;
constexpr int BLOQUE = 10;

struct Resumen {
    double mediana = 0, p95 = 0, minimo = 0, maximo = 0;
};

Resumen resumir(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    auto cuantil = [&](double q) { return v[static_cast<std::size_t>(std::ceil(q * v.size())) - 1]; };
    return {v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2, cuantil(0.95), v.front(),
            v.back()};
}

struct Corrida {
    std::vector<double> llamadas;     // each call as the page's clock saw it
    std::vector<double> por_llamada;  // each block's time over its calls
    double total = 0;
};

// `veces` sequential calls from the main page, in ms.
std::optional<Corrida> repetir(Sondas& s, int veces, std::string& error) {
    auto informe = s.informe_de(s.ordenar(PAGINA_PRINCIPAL, {{"tipo", "repetir"},
                                                             {"cmd", "progreso_descarga"},
                                                             {"args", Json::object()},
                                                             {"veces", veces},
                                                             {"bloque", BLOQUE}}),
                                std::chrono::minutes(5));
    if (!informe) {
        error = "la página no informó las llamadas";
        return std::nullopt;
    }
    const Json& r = (*informe)["resultados"][0];
    if (!r.value("ok", false)) {
        error = "fallaron llamadas: " + r.dump().substr(0, 300);
        return std::nullopt;
    }
    Corrida c{r["valor"]["duraciones"].get<std::vector<double>>(), {}, r["valor"]["total"].get<double>()};
    for (double b : r["valor"]["bloques"].get<std::vector<double>>()) c.por_llamada.push_back(b / BLOQUE);
    if (c.por_llamada.empty()) {
        error = "menos llamadas que un bloque";
        return std::nullopt;
    }
    return c;
}

// One opening of the game: ms from the call to the game page's load event.
std::optional<double> abrir_juego(Sondas& s, const Pantalla& x, std::string& error) {
    auto pase = pase_nuevo();
    if (!pase) {
        error = "el gestor de perfiles no dio un pase";
        return std::nullopt;
    }
    auto informe =
        s.informe_de(s.ordenar(PAGINA_PRINCIPAL, {{"tipo", "cronometrar"},
                                                  {"cmd", "abrir_juego_arcade"},
                                                  {"args", {{"juego", "lluvia_de_cajas"}, {"pase", *pase}}}}));
    if (!informe || !(*informe)["resultados"][0].value("ok", false)) {
        error = "no se abrió el juego: " + (informe ? informe->dump() : std::string("sin informe"));
        return std::nullopt;
    }
    auto carga = s.esperar_carga_en(PAGINA_CAJAS + "?pase=" + *pase);
    if (!carga) {
        error = "la página del juego no cargó";
        return std::nullopt;
    }
    const double ms = (*carga)["momento"].get<double>() - (*informe)["resultados"][0]["antes"].get<double>();

    // Closed as a user would, so that the next call creates it again.
    std::optional<Window> w;
    if (!esperar_que([&] { return (w = x.unica(TITULO_CAJAS)).has_value(); }, LIMITE)) {
        error = "no apareció la ventana del juego";
        return std::nullopt;
    }
    x.pedir_cierre(*w);
    if (!esperar_que([&] { return x.ventanas(TITULO_CAJAS).empty(); }, LIMITE)) {
        error = "la ventana del juego no se cerró";
        return std::nullopt;
    }
    return ms;
}

void fila(const char* que, const Resumen& r) {
    std::printf("%-52s %9.3f %9.3f %9.3f %9.3f  ms\n", que, r.mediana, r.p95, r.minimo, r.maximo);
}

}  // namespace

int main(int argc, char** argv) {
    const int llamadas = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    const int aperturas = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
    const bool juego_real = argc <= 3 || std::string(argv[3]) != "sonda";

    const fs::path propia = fs::read_symlink("/proc/self/exe").parent_path();
    setenv("VANTOREL_BIN_DIR", propia.c_str(), 0);
    Pantalla x;
    if (!x.abierta()) {
        std::cerr << "no hay pantalla: correlo con xvfb-run -a " << argv[0] << "\n";
        return 2;
    }
    if (!libre_para_arrancar()) {
        std::cerr << "otro Vantorel (o algo en los puertos 3210/3211) sigue corriendo en esta máquina\n";
        return 1;
    }
    Instalacion inst;
    Sondas sondas;
    std::string error = inst.error().empty() ? sondas.error() : inst.error();
    if (error.empty()) error = sondas.instalar(inst, {PAGINA_PRINCIPAL});
    if (error.empty()) error = juego_real ? sondas.inyectar(inst, PAGINA_CAJAS) : sondas.instalar(inst, {PAGINA_CAJAS});
    if (!error.empty()) {
        std::cerr << error << "\n";
        return 1;
    }

    Hijo lanzador = inst.iniciar();
    if (!lanzador.lanzado() || !sondas.esperar_carga(PAGINA_PRINCIPAL)) {
        std::cerr << "la página principal no cargó\n" << leer_archivo(inst.log());
        return 1;
    }

    auto calentamiento = repetir(sondas, CALENTAMIENTO, error);
    auto corrida = calentamiento ? repetir(sondas, llamadas, error) : std::nullopt;
    if (!corrida) {
        std::cerr << error << "\n";
        return 1;
    }
    std::vector<double> tiempos;
    for (int i = 0; i < aperturas; ++i) {
        auto ms = abrir_juego(sondas, x, error);
        if (!ms) {
            std::cerr << "apertura " << i + 1 << ": " << error << "\n" << leer_archivo(inst.log());
            return 1;
        }
        tiempos.push_back(*ms);
    }

    // The page clock's step, as small as it showed itself.
    double paso = 0;
    for (double d : corrida->llamadas)
        if (d > 0 && (paso == 0 || d < paso)) paso = d;

    std::printf("%-52s %9s %9s %9s %9s\n", "", "mediana", "p95", "mínimo", "máximo");
    fila(("progreso_descarga, por llamada en bloques de " + std::to_string(BLOQUE) + " (" +
          std::to_string(corrida->por_llamada.size()) + ")")
             .c_str(),
         resumir(corrida->por_llamada));
    fila(("progreso_descarga, cada llamada (" + std::to_string(llamadas) + ")").c_str(), resumir(corrida->llamadas));
    std::printf("  %d llamadas seguidas en %.1f ms: %.3f ms de promedio; el reloj de la página avanza de a %.3f ms\n",
                llamadas, corrida->total, corrida->total / llamadas, paso);
    fila(("abrir_juego_arcade → load del juego" + std::string(juego_real ? "" : " (sonda)") + " (" +
          std::to_string(aperturas) + ")")
             .c_str(),
         resumir(tiempos));

    if (auto principal = x.unica("Vantorel")) x.pedir_cierre(*principal);
    auto st = lanzador.esperar(LIMITE);
    if (!salio_con(st, 0)) {
        std::cerr << "el lanzador no salió bien: " << describir_estado(st) << "\n";
        return 1;
    }
    return 0;
}
