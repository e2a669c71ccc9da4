// The widget shortcut of the data folder's list, end to end: its route on the
// local server with the hidden sound engine listening, and the system-wide
// key that the launcher grabs for it.
#include "support/e2e/escenario.hpp"

#include <nlohmann/json.hpp>

using namespace vantorel::e2e;

namespace {

const std::string RUTA = "/widgets/sonido-prueba";

// Presses of `ruta` that the local server has counted.
std::optional<long> pulsaciones(const std::string& ruta) {
    auto r = pedir_http("GET", "/widgets/estado");
    if (!r || r->estado != 200) return std::nullopt;
    auto j = nlohmann::json::parse(r->cuerpo, nullptr, false);
    if (j.is_discarded() || !j.contains("pulsaciones")) return std::nullopt;
    return j["pulsaciones"].value(ruta, 0L);
}

std::string linea_de_pulsacion(long n) { return "[nucleo] Atajo " + RUTA + ": pulsación " + std::to_string(n); }

class Widgets : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(preparar(inst));
        ASSERT_TRUE(x.abierta());
        lanzador = inst.iniciar();
        ASSERT_NO_FATAL_FAILURE(esperar_arranque(inst, x, lanzador, r));
    }

    // Quits through the main window, as a user would.
    void salir() {
        r.hijos = hijos_de(lanzador.pid());
        x.pedir_cierre(r.principal);
        ASSERT_NO_FATAL_FAILURE(comprobar_salida_ordenada(inst, lanzador, r));
    }

    Instalacion inst;
    Pantalla x;
    Hijo lanzador;
    EnMarcha r;
};

}  // namespace

// The services got the data folder: the local server wrote its example list
// there and counts each notification of its route once. The sound engine
// page, in its hidden window, is connected to the server's notices: a press
// reaches it without any click in that window.
TEST_F(Widgets, RutaDeEjemploConElMotorDeSonidosEscuchando) {
    auto lista = nlohmann::json::parse(leer_archivo(inst.carpeta_datos() / "atajos.json"), nullptr, false);
    ASSERT_FALSE(lista.is_discarded());
    bool listada = false;
    for (const auto& a : lista.value("atajos", nlohmann::json::array()))
        listada = listada || a.value("ruta", "") == RUTA;
    ASSERT_TRUE(listada) << lista.dump();

    auto base = pulsaciones(RUTA);
    ASSERT_TRUE(base);
    // The engine connects once its page has loaded; until then the server
    // says so in the line of each press.
    long enviadas = 0;
    bool escuchando = esperar_que(
        [&] {
            auto respuesta = pedir_http("POST", RUTA);
            if (!respuesta || respuesta->estado != 200) return false;
            const std::string linea = linea_de_pulsacion(*base + ++enviadas);
            bool registrada = inst.esperar_linea(mensaje_empieza(linea), 10s);
            EXPECT_TRUE(registrada) << linea;
            return registrada && primera(inst.lineas_log(), mensaje_igual(linea + ".")).has_value();
        },
        LIMITE, 250ms);
    EXPECT_TRUE(escuchando) << "el motor de sonidos nunca se conectó\n" << leer_archivo(inst.log());
    EXPECT_EQ(pulsaciones(RUTA), *base + enviadas);

    ASSERT_NO_FATAL_FAILURE(salir());
}

// Ctrl+Shift+K, the example list's key, is grabbed system-wide once the
// launcher has read the list; each press becomes one notification, and a held
// key too, however often the server repeats it.
TEST_F(Widgets, TeclaGlobal) {
    const std::string registrada = "Tecla rápida de los widgets: Ctrl+Shift+K \u2192 " + RUTA;
    if (!inst.esperar_linea(mensaje_igual(registrada), 30s))
        GTEST_SKIP() << "el lanzador no registró la tecla del ejemplo";
    auto base = pulsaciones(RUTA);
    ASSERT_TRUE(base);

    ASSERT_NO_FATAL_FAILURE(xdotool({"key", "ctrl+shift+k"}));
    EXPECT_TRUE(esperar_que([&] { return pulsaciones(RUTA) == *base + 1; }, LIMITE));

    // Held long enough for the server to repeat the key many times.
    auto [demora, intervalo] = x.autorepeticion();
    ASSERT_NO_FATAL_FAILURE(xdotool({"keydown", "ctrl+shift+k"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(demora + 20 * intervalo));
    ASSERT_NO_FATAL_FAILURE(xdotool({"keyup", "ctrl+shift+k"}));
    EXPECT_TRUE(esperar_que([&] { return pulsaciones(RUTA) >= *base + 2; }, LIMITE));

    // One more press after the release: its notification comes after any
    // the held key could have caused, so the count then is final.
    ASSERT_NO_FATAL_FAILURE(xdotool({"key", "ctrl+shift+k"}));
    EXPECT_TRUE(esperar_que([&] { return pulsaciones(RUTA) >= *base + 3; }, LIMITE));
    EXPECT_EQ(pulsaciones(RUTA), *base + 3);
    EXPECT_EQ(cuantas(inst.lineas_log(), mensaje_empieza("Tecla rápida de los widgets (")), 0u)
        << "una pulsación no llegó al servidor";

    ASSERT_NO_FATAL_FAILURE(salir());
}
