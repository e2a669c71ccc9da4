#include "platform/ejecutor_ui.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace vantorel {
namespace {

// A loop of the test's own: the wake-ups are counted and the test plays the
// UI thread by calling vaciar().
struct Bucle {
    std::atomic<int> despertares{0};
    EjecutorUi ejecutor{[this] { ++despertares; }};
};

TEST(EjecutorUi, CorreEnOrdenYDespiertaUnaVezPorTanda) {
    Bucle b;
    std::vector<int> orden;
    ASSERT_TRUE(b.ejecutor.encolar([&] { orden.push_back(1); }, nullptr, true));  // before the loop: waits
    ASSERT_TRUE(b.ejecutor.arrancar());
    EXPECT_FALSE(b.ejecutor.arrancar());
    ASSERT_TRUE(b.ejecutor.encolar(
        [&] {
            orden.push_back(2);
            // Queued from within the batch: runs after it, on a new wake-up.
            b.ejecutor.encolar([&] { orden.push_back(4); }, nullptr, false);
        },
        nullptr, false));
    ASSERT_TRUE(b.ejecutor.encolar([&] { orden.push_back(3); }, nullptr, false));
    EXPECT_EQ(b.despertares, 1);
    b.ejecutor.vaciar();
    EXPECT_EQ(orden, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(b.despertares, 2);
    b.ejecutor.vaciar();
    EXPECT_EQ(orden, (std::vector<int>{1, 2, 3, 4}));
}

TEST(EjecutorUi, SinArrancarNoAceptaEsperasNiTrabajoQueNoPuedeEsperar) {
    Bucle b;
    EXPECT_FALSE(b.ejecutor.encolar([] {}, nullptr, false));
    auto r = b.ejecutor.en_ui<int>([]() -> Resultado<int> { return 1; });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), UI_SIN_ARRANCAR);
}

TEST(EjecutorUi, UnaEsperaDesdeOtroHiloRecibeLaRespuestaOLaCancelacion) {
    Bucle b;
    ASSERT_TRUE(b.ejecutor.arrancar());
    // Answered by the loop.
    auto respondida = std::async(std::launch::async, [&] {
        return b.ejecutor.en_ui<std::string>([]() -> Resultado<std::string> { return std::string("hecho"); });
    });
    while (b.despertares == 0) std::this_thread::yield();
    b.ejecutor.vaciar();
    auto r = respondida.get();
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, "hecho");

    // Exit asked while a wait is queued: cancelled, never run.
    bool corrio = false;
    auto cancelada = std::async(std::launch::async, [&] {
        return b.ejecutor.en_ui<int>([&]() -> Resultado<int> {
            corrio = true;
            return 1;
        });
    });
    while (b.despertares == 1) std::this_thread::yield();
    b.ejecutor.marcar_saliendo();
    b.ejecutor.vaciar();
    auto c = cancelada.get();
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error(), UI_TERMINADA);
    EXPECT_FALSE(corrio);

    // The loop ends with a wait still queued: it gets its answer.
    Bucle otro;
    ASSERT_TRUE(otro.ejecutor.arrancar());
    auto colgada = std::async(std::launch::async,
                              [&] { return otro.ejecutor.en_ui<int>([]() -> Resultado<int> { return 1; }); });
    while (otro.despertares == 0) std::this_thread::yield();
    otro.ejecutor.terminar();
    EXPECT_FALSE(colgada.get());
    EXPECT_FALSE(otro.ejecutor.encolar([] {}, nullptr, true));
    EXPECT_EQ(otro.ejecutor.fuera_de_servicio(), std::string(UI_TERMINADA));
}

}  // namespace
}  // namespace vantorel
