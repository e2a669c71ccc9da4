// Page calls through the dispatcher: refused before anything is read, argument
// errors, the status answers and the game command.
#include "ipc/despacho.hpp"
#include "support/fakes.hpp"

#include <gtest/gtest.h>

using namespace vantorel;
using namespace vantorel::prueba;

namespace {

class Respuesta : public IpcReply {
public:
    std::mutex m;
    std::optional<std::string> resuelta, rechazada;
    int veces = 0;
    void resolve(std::string j) override {
        std::lock_guard l(m);
        ++veces;
        resuelta = std::move(j);
    }
    void reject(std::string msg) override {
        std::lock_guard l(m);
        ++veces;
        rechazada = std::move(msg);
    }
    bool lista() {
        std::lock_guard l(m);
        return veces > 0;
    }
};

IpcCall llamada(std::string comando, std::string args, std::string etiqueta = "main",
                std::string host = "localhost", std::uint16_t puerto = 3211, std::string ruta = "/login.html") {
    IpcCall c;
    c.label = std::move(etiqueta);
    c.scheme = "http";
    c.host = std::move(host);
    c.port = puerto;
    c.path = std::move(ruta);
    c.page_url = "http://" + c.host + ":" + std::to_string(puerto) + c.path;
    c.command = std::move(comando);
    c.args_json = std::move(args);
    return c;
}

struct Despacho : ::testing::Test {
    Entorno e;
    App app = e.app();
    std::shared_ptr<Respuesta> llamar(IpcCall c) {
        auto r = std::make_shared<Respuesta>();
        despachar_llamada(app, std::move(c), r);
        EXPECT_TRUE(esperar_condicion([&] { return r->lista(); }, std::chrono::seconds(10)));
        return r;
    }
};

}  // namespace

TEST_F(Despacho, RechazoAntesDeLeerArgumentos) {
    // Arguments that would not even decode: the refusal still names the ACL.
    for (auto c : {llamada("estado_actualizacion", "no es json", "tts-motor", "localhost", 3211, "/tts-motor.html"),
                   llamada("abrir_juego_arcade", "{}", "main", "127.0.0.1"),
                   llamada("abrir_juego_arcade", "{}", "arcade-lluvia-de-cajas", "localhost", 3210, "/arcade/cajas.html"),
                   llamada("abrir_juego_arcad", "{}")}) {
        auto comando = c.command;
        auto r = llamar(c);
        EXPECT_EQ(r->rechazada, "Command " + comando + " not allowed by ACL");
    }
    EXPECT_TRUE(e.shell->orden.empty());
}

TEST_F(Despacho, EstadoYProgresoConSusClavesEnOrden) {
    EXPECT_EQ(llamar(llamada("estado_actualizacion", "{}"))->resuelta, "null");
    EXPECT_EQ(llamar(llamada("progreso_descarga", "{}"))->resuelta,
              R"({"recibido":0,"total":null,"terminado":false,"intento":0})");
    app.estado().en_curso.with([](bool& b) { b = true; });
    EXPECT_EQ(llamar(llamada("estado_actualizacion", "{}"))->resuelta, "null");  // downloading, nothing offered
    app.estado().disponible.with([](auto& d) {
        d = ActualizacionOfrecida{};
        d->version_actual = "0.1.142";
        d->version = "0.2.0";
    });
    EXPECT_EQ(llamar(llamada("estado_actualizacion", "{}"))->resuelta,
              R"({"actual":"0.1.142","nueva":"0.2.0","notas":null,"fase":"descargando"})");
    app.estado().descargada.with([](auto& d) {
        d = PaqueteDescargado{};
        d->actualizacion.version_actual = "0.1.142";
        d->actualizacion.version = "0.2.1";
        d->actualizacion.notas = "Arreglos";
        d->bytes = {1, 2, 3};
    });
    EXPECT_EQ(llamar(llamada("estado_actualizacion", "{}"))->resuelta,
              R"({"actual":"0.1.142","nueva":"0.2.1","notas":"Arreglos","fase":"descargada"})");
    app.estado().progreso.with([](auto& p) { p = ProgresoDescarga{10, 20, true, 2}; });
    EXPECT_EQ(llamar(llamada("progreso_descarga", "{}"))->resuelta,
              R"({"recibido":10,"total":20,"terminado":true,"intento":2})");
}

TEST_F(Despacho, JuegoConArgumentosDelPuente) {
    auto sin_pase = llamar(llamada("abrir_juego_arcade", R"({"juego":"lluvia_de_cajas"})"));
    EXPECT_EQ(sin_pase->rechazada, "Al comando abrir_juego_arcade le falta el argumento «pase».");
    auto pase_numero = llamar(llamada("abrir_juego_arcade", R"({"juego":"lluvia_de_cajas","pase":5})"));
    EXPECT_EQ(pase_numero->rechazada, "El argumento «pase» del comando abrir_juego_arcade tiene que ser texto.");
    EXPECT_TRUE(e.shell->orden.empty());

    auto ok = llamar(llamada("abrir_juego_arcade", R"({"juego":"lluvia_de_cajas","pase":"abcdefghijklmnopqrstuvwx"})"));
    EXPECT_EQ(ok->resuelta, "null");
    EXPECT_EQ(e.shell->orden, std::vector<std::string>{"arcade-lluvia-de-cajas"});
    auto no = llamar(llamada("abrir_juego_arcade", R"({"juego":"lluvia_de_cajas","pase":"corto"})"));
    EXPECT_EQ(no->rechazada, "Ese juego no existe.");

    // The game window's own page may grab the cursor; the fake shell has no such command.
    auto cursor = llamar(llamada("window.set_cursor_grab", R"({"grab":true})", "arcade-lluvia-de-cajas", "localhost",
                                 3210, "/arcade/cajas.html"));
    EXPECT_EQ(cursor->rechazada, "El comando window.set_cursor_grab no está disponible en esta plataforma.");
}
