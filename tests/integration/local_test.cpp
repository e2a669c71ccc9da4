// The local HTTP client and the shortcut synchroniser against real servers on
// 127.0.0.1:3210.
#include "platform/linux/plataforma_linux.hpp"
#include "services/pedir_local.hpp"
#include "shortcuts/acelerador.hpp"
#include "shortcuts/atajos.hpp"
#include "support/fakes.hpp"
#include "support/servidor_prueba.hpp"

#include <gtest/gtest.h>

using namespace vantorel;
using namespace vantorel::prueba;
using namespace std::chrono_literals;

namespace {
// Runs the local HTTP client and the shortcut synchroniser against a scripted server on port 3210.
// The first two tests call pedir_local directly and check the raw request bytes, or that an
// unusable response gives no value. The third spawns sincronizar_atajos on the app's runtime,
// changes the list the server hands out, and follows the effects through the log, the route table
// and a recording shortcut backend. They share this TCP backend, and each server lives only as
// long as its block or test, because the next one needs the same port.
std::shared_ptr<LoopbackTcp> tcp = linux_backend::crear_tcp();
}

TEST(PedirLocalReal, IntercambioCompletoYCuerpo) {
    ServidorPrueba s(3210, [](const ServidorPrueba::Pedido&) { return ServidorPrueba::Respuesta::tal_cual(http_200("{\"ok\":1}")); });
    EXPECT_EQ(pedir_local(*tcp, "GET", "/widgets/atajos"), "{\"ok\":1}");
    EXPECT_EQ(pedir_local(*tcp, "POST", "/widgets/ejemplo"), "{\"ok\":1}");
    auto p = s.pedidos();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0], "GET /widgets/atajos HTTP/1.0\r\nHost: 127.0.0.1:3210\r\nContent-Length: 0\r\n\r\n");
    // 30 bytes of request line, 22 of Host, 19 of Content-Length and the final 2-byte blank line.
    EXPECT_EQ(p[0].size(), 73u);
    EXPECT_EQ(p[1], "POST /widgets/ejemplo HTTP/1.0\r\nHost: 127.0.0.1:3210\r\nContent-Length: 0\r\n\r\n");
}

TEST(PedirLocalReal, RespuestasQueNoSirven) {
    // 70000 bytes: cut at 65536; the cut splits a two-byte character.
    std::string cabeza = "HTTP/1.0 200 OK\r\n\r\n";
    // The header takes 19 bytes, so 65516 letters put \xC3 at byte 65536, the last one kept, and
    // \xB1 just past it. The body then ends in half a character and gives no value.
    std::string largo = cabeza + std::string(65536 - cabeza.size() - 1, 'a') + "\xC3\xB1" + std::string(4000, 'b');
    {
        ServidorPrueba s(3210, [&](const ServidorPrueba::Pedido&) { return ServidorPrueba::Respuesta::tal_cual(largo); });
        EXPECT_FALSE(pedir_local(*tcp, "GET", "/widgets/atajos"));
    }
    // Here the cut falls between the last 'a' and the first 'b', so the shortened body of 65517
    // letters is still accepted.
    std::string justo = cabeza + std::string(65536 - cabeza.size(), 'a') + std::string(4464, 'b');
    {
        ServidorPrueba s(3210, [&](const ServidorPrueba::Pedido&) { return ServidorPrueba::Respuesta::tal_cual(justo); });
        auto r = pedir_local(*tcp, "GET", "/widgets/atajos");
        ASSERT_TRUE(r);
        EXPECT_EQ(*r, std::string(65536 - cabeza.size(), 'a'));
    }
    {
        // Answers but never closes: nothing, after the 2 s read time-out.
        ServidorPrueba s(3210, [](const ServidorPrueba::Pedido&) { return ServidorPrueba::Respuesta::tal_cual(http_200("{}"), false); });
        auto antes = std::chrono::steady_clock::now();
        EXPECT_FALSE(pedir_local(*tcp, "GET", "/widgets/atajos"));
        // A loose bound: it shows that the call gives up by itself without depending on exact
        // timing.
        EXPECT_LT(std::chrono::steady_clock::now() - antes, 10s);
    }
    {
        ServidorPrueba s(3210, [](const ServidorPrueba::Pedido&) { return ServidorPrueba::Respuesta::tal_cual("HTTP/1.0 204 No Content\r\n\r\n"); });
        EXPECT_FALSE(pedir_local(*tcp, "POST", "/widgets/x"));
    }
    // Nothing listening: refused at once.
    EXPECT_FALSE(pedir_local(*tcp, "GET", "/widgets/atajos"));
}

namespace {

// Keeps the ids registered at the moment. The mutex is needed because the synchroniser works on
// the app's runtime while the test thread reads the count. Being a set, it counts a repeated
// registration once, and removing an unknown id still succeeds.
class AtajosAnotados : public GlobalShortcuts {
public:
    std::mutex m;
    std::set<std::uint32_t> activos;
    // The handler is dropped: the test plays the key press itself through manejar_atajo.
    void set_handler(Handler) override {}
    Resultado<void> register_shortcut(const Shortcut& s) override {
        std::lock_guard lock(m);
        activos.insert(s.id());
        return {};
    }
    Resultado<void> unregister_shortcut(const Shortcut& s) override {
        std::lock_guard lock(m);
        activos.erase(s.id());
        return {};
    }
    std::size_t cantidad() {
        std::lock_guard lock(m);
        return activos.size();
    }
};

}  // namespace

TEST(SincronizadorReal, SigueALaListaDelServidorEntreCiclos) {
    auto log = capturar_log();
    Entorno e;
    auto atajos = std::make_shared<AtajosAnotados>();
    e.ctx->plataforma.atajos = atajos;
    e.ctx->plataforma.tcp = tcp;
    App app = e.app();

    std::mutex m;
    // The second entry has modifiers but no key, so it must be warned about and not registered.
    std::string lista = R"({"atajos":[{"atajo":"Ctrl+Shift+K","ruta":"/widgets/ejemplo"},{"atajo":"Ctrl+Shift","ruta":"/widgets/mal"}]})";
    auto poner = [&](std::string l) {
        std::lock_guard lock(m);
        lista = std::move(l);
    };
    // The handler uses m and lista by reference, so both are declared before the server and
    // outlive it.
    ServidorPrueba s(3210, [&](const ServidorPrueba::Pedido& pedido) {
        // The space after the path makes the match exact; other requests, such as the POST of a
        // pressed shortcut, get an empty 200.
        if (pedido.crudo.starts_with("GET /widgets/atajos ")) {
            std::lock_guard lock(m);
            return ServidorPrueba::Respuesta::tal_cual(http_200(lista));
        }
        return ServidorPrueba::Respuesta::tal_cual(http_200(""));
    });
    app.runtime().spawn(sincronizar_atajos(app));
    ASSERT_TRUE(log->esperar([](auto& l) {
        return l.contar("Tecla rápida de los widgets: Ctrl+Shift+K \u2192 /widgets/ejemplo") == 1;
    }));
    EXPECT_EQ(log->contar("Tecla rápida inválida (Ctrl+Shift): formato inválido: falta la tecla después de los modificadores"), 1);

    auto id = parsear_acelerador("Ctrl+Shift+K")->id();
    manejar_atajo(app, id, true);
    // The press leads to a request that arrives in its own time, so the server's record is polled.
    ASSERT_TRUE(esperar_condicion([&] {
        for (auto& p : s.pedidos())
            if (p.starts_with("POST /widgets/ejemplo HTTP/1.0\r\n")) return true;
        return false;
    }, 10s));

    // Route changed, the rejected text left, a new one came.
    poner(R"({"atajos":[{"atajo":"Ctrl+Shift+K","ruta":"/widgets/nueva"},{"atajo":"Alt+F2","ruta":"/widgets/dos"}]})");
    ASSERT_TRUE(log->esperar([](auto& l) { return l.contar("Tecla rápida de los widgets: Alt+F2 \u2192 /widgets/dos") == 1; }));
    // The id comes from the key combination, not the route, so the same id must now lead to the
    // new route.
    EXPECT_EQ(rutas_atajos().copy()[id], "/widgets/nueva");

    // The server answers garbage: nothing changes.
    poner("esto no es json");
    std::this_thread::sleep_for(4500ms);  // two cycles with a bad body
    // Ctrl+Shift+K and Alt+F2 both stay registered.
    EXPECT_EQ(atajos->cantidad(), 2u);

    // The rejected text comes back: warned again.
    poner(R"({"atajos":[{"atajo":"Ctrl+Shift","ruta":"/widgets/mal"}]})");
    // The count covers the whole log: one warning from the first list and one from now. A warning
    // on every cycle would go past 2.
    ASSERT_TRUE(log->esperar([](auto& l) {
        return l.contar("Tecla rápida inválida (Ctrl+Shift): formato inválido: falta la tecla después de los modificadores") == 2;
    }));
    // This list holds no valid shortcut, so both earlier registrations must go, possibly a moment
    // after the warning.
    EXPECT_TRUE(esperar_condicion([&] { return atajos->cantidad() == 0; }, 10s));
}
