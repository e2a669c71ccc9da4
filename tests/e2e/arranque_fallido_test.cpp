// Starts that cannot go on end at once with status 101 and say why, having
// started nothing: no display, and no place for the user's data.
#include "support/e2e/escenario.hpp"

using namespace vantorel::e2e;

namespace {

struct Caso {
    const char* nombre;
    std::vector<std::string> quitar;  // variables left out of the launcher's environment
    std::vector<std::string> agregar;
    const char* salida;               // what standard error says
    bool con_log;                     // the log was registered before the failure
};

}  // namespace

TEST(ArranqueFallido, SaleConCientoUnoSinArrancarNada) {
    Instalacion inst;
    ASSERT_NO_FATAL_FAILURE(preparar(inst));
    const std::vector<Caso> casos{
        {"sin pantalla", {"DISPLAY"}, {}, "no se pudo abrir la pantalla", false},
        {"sin carpeta de datos", {"HOME", "XDG_DATA_HOME"}, {"XDG_DATA_HOME=relativa"},
         "error while running the application: no se pudo ubicar la carpeta del usuario", true},
    };
    int n = 0;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        std::vector<std::string> entorno;
        for (const auto& v : inst.entorno()) {
            auto nombre = v.substr(0, v.find('='));
            if (std::find(c.quitar.begin(), c.quitar.end(), nombre) == c.quitar.end()) entorno.push_back(v);
        }
        entorno.insert(entorno.end(), c.agregar.begin(), c.agregar.end());
        auto salida = inst.raiz / ("salida" + std::to_string(++n) + ".txt");
        Hijo lanzador = Hijo::lanzar({inst.ejecutable().string()}, entorno, salida);
        ASSERT_TRUE(lanzador.lanzado()) << lanzador.error();
        auto st = lanzador.esperar(LIMITE);
        EXPECT_TRUE(salio_con(st, 101)) << describir_estado(st) << "\n" << leer_archivo(salida);
        EXPECT_NE(leer_archivo(salida).find(c.salida), std::string::npos) << leer_archivo(salida);
        EXPECT_EQ(fs::exists(inst.log()), c.con_log);
        EXPECT_EQ(cuantas(inst.lineas_log(), mensaje_empieza("Recursos en: ")), 0u);
        EXPECT_EQ(inst.servicios_vivos(), std::vector<pid_t>{});
        EXPECT_FALSE(puerto_acepta(PUERTO_NUCLEO));
    }
}
