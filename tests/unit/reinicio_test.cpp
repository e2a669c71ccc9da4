#include "services/servicios.hpp"

#include <gtest/gtest.h>

using namespace vantorel;
using namespace std::chrono_literals;

namespace {
Instante t(std::chrono::milliseconds ms) { return Instante{} + 1000h + ms; }
}  // namespace

TEST(PoliticaReinicio, CincoConcesionesEnLaVentanaYLaSextaSeRechaza) {
    struct Caso {
        const char* nombre;
        std::vector<std::chrono::milliseconds> salidas;  // instants of successive unexpected exits
        std::vector<bool> esperado;
    };
    const std::vector<Caso> casos{
        {"seis en 100 s", {0s, 20s, 40s, 60s, 80s, 100s}, {true, true, true, true, true, false}},
        {"la más vieja sale a los 120 s", {0s, 1s, 2s, 3s, 4s, 120s}, {true, true, true, true, true, true}},
        {"a 119.9 s todavía cuenta", {0s, 1s, 2s, 3s, 4s, 119900ms}, {true, true, true, true, true, false}},
        {"un rechazo no suma",
         {0s, 1s, 2s, 3s, 4s, 5s, 6s, 121s},
         {true, true, true, true, true, false, false, true}},
        {"segundos enteros: 120.5 s es 120", {0s, 0s, 0s, 0s, 500ms, 120500ms},
         {true, true, true, true, true, true}},
    };
    for (const auto& c : casos) {
        std::vector<Instante> concedidos;
        for (std::size_t i = 0; i < c.salidas.size(); ++i)
            EXPECT_EQ(conceder_reinicio(concedidos, t(c.salidas[i])), c.esperado[i]) << c.nombre << " salida " << i;
        EXPECT_LE(concedidos.size(), 5u) << c.nombre;
    }
}
