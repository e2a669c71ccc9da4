// The engine-independent bridge: replies that settle once, pending replies
// that go with their view, the channels' bookkeeping and the address a call
// is judged by. The engine is a fake that records what it was asked.
#include "puente/puente.hpp"
#include "support/fakes.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <thread>

using namespace vantorel;
using namespace vantorel::puente;

namespace {

struct Desenlace {
    std::string tipo;  // "resuelta", "rechazada", "acusada", "soltada"
    std::string texto;
};

class RespuestaFalsa final : public RespuestaNativa {
public:
    explicit RespuestaFalsa(std::vector<Desenlace>& d) : d_(d) {}
    ~RespuestaFalsa() override {
        if (!contestada_) d_.push_back({"soltada", ""});
    }
    void resolver(const std::string& json) override { anotar("resuelta", json); }
    void rechazar(const std::string& mensaje) override { anotar("rechazada", mensaje); }
    void acusar() override { anotar("acusada", ""); }

private:
    void anotar(std::string tipo, std::string texto) {
        contestada_ = true;
        d_.push_back({std::move(tipo), std::move(texto)});
    }
    std::vector<Desenlace>& d_;
    bool contestada_ = false;
};

// The UI thread is the test's; work queued from elsewhere waits in `cola`
// until the test runs it.
class MotorFalso final : public Motor {
public:
    bool en_hilo_ui() override { return std::this_thread::get_id() == hilo_ui; }
    bool encargar_en_ui(std::function<void()> fn) override {
        std::lock_guard l(m);
        if (terminado) return false;
        cola.push_back(std::move(fn));
        return true;
    }
    std::optional<std::string> fuera_de_servicio() override {
        std::lock_guard l(m);
        if (terminado) return std::string("la interfaz ya terminó");
        return std::nullopt;
    }
    void inyectar(const std::string& label, const ScriptPagina& script) override {
        inyectados.emplace_back(label, script.texto);
    }
    void publicar(const std::string& label, const std::string& texto, std::function<void(bool)> hecho) override {
        publicados.emplace_back(label, texto);
        entregas.push_back(std::move(hecho));
    }
    void correr_cola() {
        std::deque<std::function<void()>> c;
        {
            std::lock_guard l(m);
            c.swap(cola);
        }
        for (auto& fn : c) fn();
    }

    std::thread::id hilo_ui = std::this_thread::get_id();
    std::mutex m;
    bool terminado = false;
    std::deque<std::function<void()>> cola;
    std::vector<std::pair<std::string, std::string_view>> inyectados;
    std::vector<std::pair<std::string, std::string>> publicados;
    std::vector<std::function<void(bool)>> entregas;
};

struct Banco {
    std::shared_ptr<MotorFalso> motor = std::make_shared<MotorFalso>();
    std::shared_ptr<Puente> puente;
    std::vector<Desenlace> desenlaces;
    std::vector<IpcCall> llamadas;
    std::vector<std::shared_ptr<IpcReply>> respuestas;

    explicit Banco(std::string esquema_propio = "vantorel", std::string host_propio = "")
        : puente(std::make_shared<Puente>(motor, "plataforma_linux", std::move(esquema_propio), std::move(host_propio))) {
        puente->fijar_manejador([this](IpcCall c, std::shared_ptr<IpcReply> r) {
            llamadas.push_back(std::move(c));
            respuestas.push_back(std::move(r));
        });
    }
    void recibir(const std::string& label, std::optional<std::string> json) {
        puente->recibir(label, std::move(json), std::make_unique<RespuestaFalsa>(desenlaces));
    }
    void llamar(const std::string& label, const std::string& comando = "saludar") {
        recibir(label, R"({"cmd":")" + comando + R"(","args":{"a":1}})");
    }
};

TEST(PuenteNucleo, LaVistaRecibeRelevoYApiEnEseOrden) {
    Banco b;
    b.puente->abrir_vista("main");
    ASSERT_EQ(b.motor->inyectados.size(), 2u);
    EXPECT_EQ(b.motor->inyectados[0].second, script_relevo().texto);
    EXPECT_EQ(b.motor->inyectados[1].second, script_api().texto);
    EXPECT_FALSE(script_relevo().todos_los_marcos);
    EXPECT_TRUE(script_relevo().en_mundo_puente);
    EXPECT_TRUE(script_api().todos_los_marcos);
    EXPECT_FALSE(script_api().en_mundo_puente);
    EXPECT_NE(script_relevo().texto.find("canal_abierto"), std::string_view::npos);
}

TEST(PuenteNucleo, LaRespuestaSeSaldaUnaSolaVez) {
    Banco b;
    b.puente->abrir_vista("main");
    b.llamar("main");
    b.llamar("main");
    b.llamar("main");
    ASSERT_EQ(b.respuestas.size(), 3u);
    b.respuestas[0]->resolve(R"({"ok":true})");
    b.respuestas[0]->reject("tarde");
    b.respuestas[0]->resolve("1");
    b.respuestas[1]->resolve("no es json");
    // From another thread: through the UI queue.
    std::thread([&] {
        b.respuestas[2]->reject("desde otro hilo");
        b.respuestas[2]->resolve("2");
    }).join();
    ASSERT_EQ(b.desenlaces.size(), 2u);
    b.motor->correr_cola();
    ASSERT_EQ(b.desenlaces.size(), 3u);
    EXPECT_EQ(b.desenlaces[0].tipo, "resuelta");
    EXPECT_EQ(b.desenlaces[0].texto, R"({"ok":true})");
    EXPECT_EQ(b.desenlaces[1].tipo, "rechazada");
    EXPECT_EQ(b.desenlaces[1].texto, "La respuesta del comando no es JSON válido.");
    EXPECT_EQ(b.desenlaces[2].tipo, "rechazada");
    EXPECT_EQ(b.desenlaces[2].texto, "desde otro hilo");

    // Let go unanswered: rejected.
    b.llamar("main");
    b.respuestas.clear();
    ASSERT_EQ(b.desenlaces.size(), 4u);
    EXPECT_EQ(b.desenlaces[3].texto, "El comando terminó sin dar una respuesta.");
}

TEST(PuenteNucleo, MensajesQueNoLleganAlManejador) {
    Banco b;
    b.puente->abrir_vista("main");
    b.recibir("main", std::nullopt);
    b.recibir("main", "[1,2]");
    b.recibir("main", R"({"args":{}})");
    b.recibir("otra", R"({"cmd":"x"})");
    b.puente->fijar_manejador(nullptr);
    b.llamar("main");
    EXPECT_TRUE(b.llamadas.empty());
    const std::vector<std::string> esperados{
        "El mensaje del puente no es un objeto JSON.", "El mensaje del puente no es un objeto JSON.",
        "El mensaje del puente no trae el nombre del comando.", "La ventana que llamó ya no existe.",
        "El launcher todavía no atiende comandos."};
    ASSERT_EQ(b.desenlaces.size(), esperados.size());
    for (std::size_t i = 0; i < esperados.size(); ++i) {
        EXPECT_EQ(b.desenlaces[i].tipo, "rechazada");
        EXPECT_EQ(b.desenlaces[i].texto, esperados[i]);
    }
}

TEST(PuenteNucleo, LaVistaQueSeVaSueltaSusRespuestas) {
    Banco b;
    b.puente->abrir_vista("main");
    b.puente->abrir_vista("arcade-1");
    b.llamar("main");
    b.llamar("arcade-1");
    b.puente->cerrar_vista("arcade-1");
    ASSERT_EQ(b.desenlaces.size(), 1u);
    EXPECT_EQ(b.desenlaces[0].tipo, "soltada");
    b.respuestas[1]->resolve("1");  // nobody to reach
    b.respuestas[0]->resolve("2");
    ASSERT_EQ(b.desenlaces.size(), 2u);
    EXPECT_EQ(b.desenlaces[1].tipo, "resuelta");
    b.llamar("main");
    b.puente->cerrar_todas();
    EXPECT_EQ(b.desenlaces.back().tipo, "soltada");
}

// The committed top-level address, never what the page says; a move inside
// the document keeps the origin.
TEST(PuenteNucleo, SeJuzgaLaDireccionComprometida) {
    Banco b;
    b.puente->abrir_vista("main");
    b.llamar("main");
    ASSERT_EQ(b.llamadas.size(), 1u);
    EXPECT_EQ(b.llamadas[0].page_url, "");
    EXPECT_EQ(b.llamadas[0].scheme, "");
    EXPECT_FALSE(b.llamadas[0].port.has_value());

    b.puente->fijar_direccion("main", "http://evil.example/a.html", false);  // no commit yet: ignored
    b.puente->fijar_direccion("main", "HTTP://LocalHost:3211/login.html?x#y", true);
    b.puente->fijar_direccion("main", "http://evil.example/login.html", false);
    b.puente->fijar_direccion("main", "http://localhost:3210/login.html", false);
    b.puente->fijar_direccion("main", "http://localhost:3211/otra/ruta.html", false);
    b.recibir("main", R"({"cmd":"x","args":{"page_url":"http://localhost:3211/falsa","host":"h"}})");
    ASSERT_EQ(b.llamadas.size(), 2u);
    const IpcCall& c = b.llamadas[1];
    EXPECT_EQ(c.label, "main");
    EXPECT_EQ(c.page_url, "http://localhost:3211/otra/ruta.html");
    EXPECT_EQ(c.scheme, "http");
    EXPECT_EQ(c.host, "localhost");
    EXPECT_EQ(c.port, std::optional<std::uint16_t>(3211));
    EXPECT_EQ(c.path, "/otra/ruta.html");
    EXPECT_FALSE(c.own_origin);
    EXPECT_EQ(c.command, "x");
    EXPECT_EQ(c.args_json, R"({"page_url":"http://localhost:3211/falsa","host":"h"})");
    EXPECT_EQ(b.puente->direccion("main"), "http://localhost:3211/otra/ruta.html");

    b.puente->fijar_direccion("main", "vantorel://localhost/index.html", true);
    b.llamar("main");
    EXPECT_TRUE(b.llamadas.back().own_origin);
    EXPECT_EQ(b.llamadas.back().path, "/index.html");
}

// An engine that serves the own origin on an ordinary scheme names its host
// too: only that host, on the scheme's own port, is the own origin.
TEST(PuenteNucleo, OrigenPropioConHost) {
    Banco b("https", "vantorel.localhost");
    b.puente->abrir_vista("main");
    const std::pair<const char*, bool> casos[] = {
        {"https://vantorel.localhost/index.html", true},  {"https://VANTOREL.localhost/", true},
        {"https://vantorel.localhost:8443/", false},      {"http://vantorel.localhost/", false},
        {"https://otro.localhost/", false},               {"https://vantorel.localhost.evil.example/", false},
        {"https://evil.example/vantorel.localhost/", false}};
    for (const auto& [direccion, propio] : casos) {
        b.puente->fijar_direccion("main", direccion, true);
        b.llamar("main");
        EXPECT_EQ(b.llamadas.back().own_origin, propio) << direccion;
    }
}

TEST(PuenteNucleo, CanalesDeLaPagina) {
    auto log = prueba::capturar_log();
    Banco b;
    b.puente->abrir_vista("main");
    EXPECT_FALSE(b.puente->enviar("main", 7, "{}"));
    b.recibir("main", R"({"canal_abierto":7})");
    b.recibir("main", R"({"canal_abierto":8.0})");
    b.recibir("main", R"({"canal_abierto":-1})");  // not a notice: a message without a command
    EXPECT_EQ(b.desenlaces[0].tipo, "acusada");
    EXPECT_EQ(b.desenlaces[1].tipo, "acusada");
    EXPECT_EQ(b.desenlaces[2].tipo, "rechazada");
    EXPECT_TRUE(b.puente->canal_abierto("main", 7));
    EXPECT_TRUE(b.puente->canal_abierto("main", 8));
    EXPECT_FALSE(b.puente->canal_abierto("otra", 7));

    auto malo = b.puente->enviar("main", 7, "{no");
    ASSERT_FALSE(malo);
    EXPECT_EQ(malo.error(), "El mensaje para la página no es JSON válido.");
    auto cerrado = b.puente->enviar("main", 9, "1");
    ASSERT_FALSE(cerrado);
    EXPECT_EQ(cerrado.error(), "La página de la ventana \"main\" no tiene abierto el canal 9.");
    auto sin_ventana = b.puente->enviar("otra", 7, "1");
    ASSERT_FALSE(sin_ventana);
    EXPECT_EQ(sin_ventana.error(), "no hay ninguna ventana con la etiqueta \"otra\"");

    // Queued even from the UI thread, delivered in order.
    ASSERT_TRUE(b.puente->enviar("main", 7, R"({"b":2,"a":1})"));
    ASSERT_TRUE(b.puente->enviar("main", 8, "[1]"));
    EXPECT_TRUE(b.motor->publicados.empty());
    b.motor->correr_cola();
    ASSERT_EQ(b.motor->publicados.size(), 2u);
    EXPECT_EQ(b.motor->publicados[0].second, R"({"canal":7,"mensaje":{"b":2,"a":1}})");
    EXPECT_EQ(b.motor->publicados[1].second, R"({"canal":8,"mensaje":[1]})");
    // The page no longer knew channel 8.
    b.motor->entregas[1](false);
    EXPECT_FALSE(b.puente->canal_abierto("main", 8));
    EXPECT_TRUE(b.puente->canal_abierto("main", 7));

    // Closed by the page; then a new page keeps none.
    b.recibir("main", R"({"canal_cerrado":7})");
    EXPECT_FALSE(b.puente->canal_abierto("main", 7));
    b.recibir("main", R"({"canal_abierto":3})");
    b.puente->pagina_nueva("main");
    EXPECT_FALSE(b.puente->canal_abierto("main", 3));

    b.motor->terminado = true;
    b.recibir("main", R"({"canal_abierto":4})");
    auto terminado = b.puente->enviar("main", 4, "1");
    ASSERT_FALSE(terminado);
    EXPECT_EQ(terminado.error(), "la interfaz ya terminó");
}

TEST(PuenteNucleo, TopeDeCanalesConUnaSolaLinea) {
    auto log = prueba::capturar_log();
    Banco b;
    b.puente->abrir_vista("main");
    const std::string linea =
        "la página de la ventana \"main\" abrió más de 4096 canales; los demás no se atienden";
    for (std::uint64_t i = 0; i < MAXIMO_CANALES + 10; ++i)
        b.recibir("main", R"({"canal_abierto":)" + std::to_string(i) + "}");
    EXPECT_TRUE(b.puente->canal_abierto("main", MAXIMO_CANALES - 1));
    EXPECT_FALSE(b.puente->canal_abierto("main", MAXIMO_CANALES));
    EXPECT_EQ(log->contar(linea), 1);
    // A closed one makes room again.
    b.recibir("main", R"({"canal_cerrado":0})");
    b.recibir("main", R"({"canal_abierto":5000})");
    EXPECT_TRUE(b.puente->canal_abierto("main", 5000));
    // A new page may be told again.
    b.puente->pagina_nueva("main");
    for (std::uint64_t i = 0; i <= MAXIMO_CANALES; ++i)
        b.recibir("main", R"({"canal_abierto":)" + std::to_string(i) + "}");
    EXPECT_EQ(log->contar(linea), 2);
}

}  // namespace
