// Local answers, accelerator texts, shortcut lists and the synchroniser's cycles.
#include "services/pedir_local.hpp"
#include "shortcuts/acelerador.hpp"
#include "shortcuts/atajos.hpp"
#include "support/fakes.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>

using namespace vantorel;
using namespace vantorel::prueba;

// Pins the exact bytes of the request, since the path goes in as given and the rest is the same
// for both methods. Even a GET carries Content-Length: 0, and the empty line at the end closes the
// headers.
TEST(PedirLocal, PedidoExacto) {
    auto get = pedido_local("GET", "/widgets/atajos");
    EXPECT_EQ(get, "GET /widgets/atajos HTTP/1.0\r\nHost: 127.0.0.1:3210\r\nContent-Length: 0\r\n\r\n");
    // 30 bytes of request line, 22 of Host, 19 of Content-Length and 2 for the closing empty line
    // make 73.
    EXPECT_EQ(get.size(), 73u);
    EXPECT_EQ(pedido_local("POST", "/widgets/x"),
              "POST /widgets/x HTTP/1.0\r\nHost: 127.0.0.1:3210\r\nContent-Length: 0\r\n\r\n");
}

// The status is the second whitespace-separated word and has to be exactly 200, so 201, 204 and
// 2000 give nothing. The body is whatever follows the first CRLF CRLF, so a later one inside the
// body stays in it, and bare LF line ends do not count. A body with invalid UTF-8 is refused
// whole. An accepted answer with nothing after the headers gives an empty string, which is
// different from no value.
TEST(PedirLocal, InterpretarRespuesta) {
    struct Caso {
        std::string respuesta;
        std::optional<std::string> cuerpo;
    };
    const std::string R = "HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\n";
    for (const auto& c : std::vector<Caso>{
             {R + "hey", "hey"},
             {"HTTP/1.0 200 OK\r\n\r\n", ""},
             {"HTTP/1.0   \t200 OK\r\n\r\ncuerpo", "cuerpo"},
             {"  HTTP/1.1 200\r\n\r\nx", "x"},
             {"HTTP/1.0 204 No Content\r\n\r\n", std::nullopt},
             {"HTTP/1.0 201 Created\r\n\r\nx", std::nullopt},
             {"HTTP/1.0 2000 OK\r\n\r\nx", std::nullopt},
             {"HTTP/1.0 200 OK\r\nsin línea vacía\r\n", std::nullopt},
             {"HTTP/1.0 200 OK\n\nx", std::nullopt},
             {"HTTP/1.0\xC2\xA0" "200 OK\r\n\r\nespacio unicode", "espacio unicode"},
             {"HTTP/1.0 200 OK\r\n\r\n\xFF", std::nullopt},
             {"HTTP/1.0 200 OK\r\n\r\ncuerpo con \r\n\r\n dentro", "cuerpo con \r\n\r\n dentro"},
             {"", std::nullopt},
             {"200\r\n\r\n", std::nullopt},
         }) {
        EXPECT_EQ(interpretar_respuesta(c.respuesta), c.cuerpo) << c.respuesta;
    }
}

// Names are read without regard to case, and spaces around a part, the no-break space included,
// are dropped. Modifiers are bits in a mask, so synonyms and repeats collapse: Super+Cmd+Command
// leaves one bit set. A key with no modifier at all, such as F5, is valid and gives a mask of 0.
TEST(Acelerador, TeclasYModificadores) {
    struct Caso {
        const char* texto;
        std::uint32_t mods;
        const char* code;
    };
    for (auto c : std::vector<Caso>{
             {"Ctrl+Shift+K", MODIFICADOR_CONTROL | MODIFICADOR_SHIFT, "KeyK"},
             {"ctrl + shift + k", MODIFICADOR_CONTROL | MODIFICADOR_SHIFT, "KeyK"},
             {"CmdOrControl+Option+F13", MODIFICADOR_CONTROL | MODIFICADOR_ALT, "F13"},
             {"Super+Cmd+Command+keyz", MODIFICADOR_SUPER, "KeyZ"},
             {"Shift+Shift+1", MODIFICADOR_SHIFT, "Digit1"},
             {"Alt+`", MODIFICADOR_ALT, "Backquote"},
             {"Ctrl+\\", MODIFICADOR_CONTROL, "Backslash"},
             {"Ctrl+num7", MODIFICADOR_CONTROL, "Numpad7"},
             {"Ctrl+NumPadPlus", MODIFICADOR_CONTROL, "NumpadAdd"},
             {"Shift+PauseBreak", MODIFICADOR_SHIFT, "Pause"},
             {"Alt+MediaTrackPrev", MODIFICADOR_ALT, "MediaTrackPrevious"},
             {"Ctrl+VolumeMute", MODIFICADOR_CONTROL, "AudioVolumeMute"},
             {"Ctrl+Up", MODIFICADOR_CONTROL, "ArrowUp"},
             {"Ctrl+\xC2\xA0PrintScreen", MODIFICADOR_CONTROL, "PrintScreen"},
             {"F5", 0, "F5"},
             {"space", 0, "Space"},
             // What the menus' accelerators always took.
             {"CmdOrCtrl+D", MODIFICADOR_CONTROL, "KeyD"},
             {"Meta+K", MODIFICADOR_SUPER, "KeyK"},
             {"Ctrl+Return", MODIFICADOR_CONTROL, "Enter"},
             {"Shift+Del", MODIFICADOR_SHIFT, "Delete"},
             {"Ctrl+Esc", MODIFICADOR_CONTROL, "Escape"},
             {"Option+.", MODIFICADOR_ALT, "Period"},
         }) {
        auto r = parsear_acelerador(c.texto);
        // A fatal check, because the next lines dereference the result; the first text that fails
        // to parse therefore ends the loop.
        ASSERT_TRUE(r) << c.texto << ": " << r.error();
        EXPECT_EQ(r->modifiers, c.mods) << c.texto;
        EXPECT_EQ(r->code, c.code) << c.texto;
    }
    // The id comes from the modifiers and the key, not from the spelling or the order of the
    // modifiers. The route map is looked up by this id, so two spellings of one combination have
    // to share it.
    EXPECT_EQ(parsear_acelerador("Ctrl+Shift+K")->id(), parsear_acelerador("shift+control+k")->id());
    EXPECT_NE(parsear_acelerador("Ctrl+Shift+K")->id(), parsear_acelerador("Ctrl+K")->id());
}

// What a backend has to map: each key once, each read back by its own name.
TEST(Acelerador, CodigosDeTecla) {
    const auto codigos = codigos_de_tecla();
    EXPECT_EQ(std::adjacent_find(codigos.begin(), codigos.end()), codigos.end());
    for (const auto& code : codigos) {
        auto r = parsear_acelerador(code);
        ASSERT_TRUE(r) << code;
        EXPECT_EQ(r->code, code);
    }
    // One sample from each of several key families. The loop above would pass on an empty or
    // shortened list, so these make sure the list really covers them.
    for (const char* code : {"KeyA", "Digit0", "Numpad9", "F24", "Backquote", "NumpadEqual", "MediaTrackPrevious"})
        EXPECT_NE(std::find(codigos.begin(), codigos.end(), code), codigos.end()) << code;
}

// Each text is paired with a fragment of the error it must give: a key that is missing or not
// last, an empty part, or an unknown name. The cause reported is the first one met from the left:
// Ctrl+Nada+ complains of the unknown Nada, not of the empty part after it, while Ctrl+K+ gets as
// far as the empty part.
TEST(Acelerador, Rechazos) {
    for (auto [texto, parte] : std::vector<std::pair<const char*, const char*>>{
             {"Ctrl+K+Shift", "formato inválido"},
             {"Ctrl+Shift", "formato inválido"},
             {"Ctrl++K", "vacía"},
             {"+", "vacía"},
             {"Ctrl+K+", "vacía"},
             {"Ctrl+Hyper", "no reconocida"},
             {" K", "no reconocida"},  // without "+" the name is taken verbatim
             {"", "no reconocida"},
             {"Ctrl+F25", "no reconocida"},
             {"Ctrl+ñ", "no reconocida"},
             // Characters and names whose key depends on the keyboard layout.
             {"Ctrl+Plus", "no reconocida"},
             {"Ctrl+!", "no reconocida"},
             {"Ctrl+F30", "no reconocida"},
             {"Ctrl+Nada+", "no reconocida"},
         }) {
        auto r = parsear_acelerador(texto);
        ASSERT_FALSE(r) << texto;
        EXPECT_NE(r.error().find(parte), std::string::npos) << texto << ": " << r.error();
    }
}

// A menu item takes what a global shortcut takes, less the keys that cannot
// choose one.
TEST(Acelerador, DeMenu) {
    // Tab and the lock keys are refused with or without modifiers, but an arrow is refused only
    // when it stands alone: Up fails and Ctrl+Up passes. Texts the general parser rejects fail
    // here too.
    for (auto [texto, vale] : std::vector<std::pair<const char*, bool>>{
             {"CmdOrCtrl+D", true},
             {"Ctrl+Up", true},
             {"Alt+Return", true},
             {"F2", true},
             {"Tab", false},
             {"Ctrl+Tab", false},
             {"CapsLock", false},
             {"Shift+NumLock", false},
             {"ScrollLock", false},
             {"Up", false},
             {"ArrowLeft", false},
             {"Ctrl+Nada+", false},
         }) {
        auto r = parsear_acelerador_de_menu(texto);
        EXPECT_EQ(static_cast<bool>(r), vale) << texto << (r ? "" : ": " + r.error());
        if (r) {
            // The menu variant may only filter. Where it accepts a text, it has to mean the same
            // combination as the general parser.
            EXPECT_EQ(r->id(), parsear_acelerador(texto)->id()) << texto;
        }
    }
}

TEST(ListaAtajos, Aceptacion) {
    // Both strings sit exactly on their limit: 9 characters of prefix plus 71 make a route of 80,
    // and 5 plus 34 spaces plus 1 make a shortcut text of 40. The list below also holds each of
    // them with one character more, which must be dropped.
    const std::string r80 = "/widgets/" + std::string(71, 'a');
    const std::string a40 = "Ctrl+" + std::string(34, ' ') + "K";
    nlohmann::json cuerpo = {
        {"otro", 1},
        {"atajos",
         {{{"atajo", "Ctrl+Shift+K"}, {"ruta", "/widgets/ejemplo"}},
          {{"atajo", "Ctrl+1"}, {"ruta", "/widgets/"}},
          {{"atajo", a40}, {"ruta", r80}},
          {{"atajo", a40 + "x"}, {"ruta", "/widgets/largo"}},
          {{"atajo", "Ctrl+2"}, {"ruta", r80 + "a"}},
          {{"atajo", "Ctrl+3"}, {"ruta", "/widgets/con_guion"}},
          {{"atajo", "Ctrl+4"}, {"ruta", "/widgets/Mayus"}},
          {{"atajo", "Ctrl+5"}, {"ruta", "/widgets/d1"}},
          {{"atajo", "Ctrl+6"}, {"ruta", "/widgets2/x"}},
          {{"atajo", "Ctrl+7"}, {"ruta", "/widgets/a.b"}},
          {{"atajo", "Ctrl+8"}, {"ruta", "/widgets/a?b"}},
          {{"atajo", ""}, {"ruta", "/widgets/vacio"}},
          {{"atajo", 5}, {"ruta", "/widgets/x"}},
          {{"atajo", "Ctrl+9"}},
          "texto suelto",
          {{"atajo", "Ctrl+K+Shift"}, {"ruta", "/widgets/mal-formado"}}}},
    };
    auto lista = interpretar_lista_atajos(cuerpo.dump());
    ASSERT_TRUE(lista);
    // A bad entry is dropped alone and the others keep their order. After /widgets/ only lowercase
    // letters and hyphens pass here, or nothing at all; digits, underscores, capitals, dots and
    // question marks do not. Ctrl+K+Shift stays, because the shortcut text is not parsed at this
    // stage: the synchroniser does that and logs the warning.
    EXPECT_EQ(*lista, (std::vector<EntradaAtajo>{{"Ctrl+Shift+K", "/widgets/ejemplo"},
                                                 {"Ctrl+1", "/widgets/"},
                                                 {a40, r80},
                                                 {"Ctrl+K+Shift", "/widgets/mal-formado"}}));
    // A body without an array under "atajos" gives no value, whereas an empty array gives an empty
    // list. The synchroniser depends on the difference: no value leaves everything as it was, an
    // empty list removes every shortcut.
    for (auto malo : {"no es json", "{}", "{\"atajos\": {}}", "[]", "{\"atajos\": 3}"})
        EXPECT_FALSE(interpretar_lista_atajos(malo)) << malo;
    EXPECT_TRUE(interpretar_lista_atajos("{\"atajos\": []}")->empty());
}

namespace {

// Keeps in memory what the system facility would hold. Both operations count in llamadas, so a
// test can show that a cycle left the facility alone.
class FakeAtajos : public GlobalShortcuts {
public:
    std::map<std::uint32_t, Shortcut> activos;
    std::set<std::string> ocupados;  // codes another program holds
    int llamadas = 0;
    Handler handler;
    void set_handler(Handler h) override { handler = std::move(h); }
    Resultado<void> register_shortcut(const Shortcut& s) override {
        ++llamadas;
        // Looks at the key code only, so KeyL counts as taken under any modifiers. The attempt has
        // been counted by now, and activos stays untouched.
        if (ocupados.count(s.code)) return fallo("la combinación ya está tomada");
        activos[s.id()] = s;
        return {};
    }
    Resultado<void> unregister_shortcut(const Shortcut& s) override {
        ++llamadas;
        activos.erase(s.id());
        return {};
    }
};

struct Sincronizador : ::testing::Test {
    std::shared_ptr<CapturaLog> log = capturar_log();
    Entorno e;
    std::shared_ptr<FakeAtajos> atajos = std::make_shared<FakeAtajos>();
    SincronizadorAtajos estado;
    // Declared after e and atajos because its initialiser uses both. The fake is put in place
    // before the App is made, and the shared route map is emptied so that routes from an earlier
    // test cannot show up in this one.
    App app = [&] {
        e.ctx->plataforma.atajos = atajos;
        rutas_atajos().with([](auto& r) { r.clear(); });
        return e.app();
    }();

    // One pass of the synchroniser. Successive calls share estado, which is how a cycle knows what
    // the previous ones registered or refused.
    void ciclo(std::optional<std::vector<EntradaAtajo>> lista) { aplicar_lista_atajos(app, estado, lista); }
    std::optional<std::string> ruta(const char* texto) {
        auto id = parsear_acelerador(texto)->id();
        return rutas_atajos().with([&](auto& r) -> std::optional<std::string> {
            // Tested before indexing, because r[id] on a missing key would insert an empty route
            // and change the very map being checked.
            if (!r.count(id)) return std::nullopt;
            return r[id];
        });
    }
};

}  // namespace

TEST_F(Sincronizador, AltasCambiosDeRutaYBajas) {
    ciclo(std::vector<EntradaAtajo>{{"Ctrl+Shift+K", "/widgets/ejemplo"}, {"Alt+F1", "/widgets/uno"},
                                    {"Alt+F1", "/widgets/dos"}});
    EXPECT_EQ(log->contar("Tecla rápida de los widgets: Ctrl+Shift+K \u2192 /widgets/ejemplo"), 1);
    EXPECT_EQ(log->contar("Tecla rápida de los widgets: Alt+F1 \u2192 /widgets/dos"), 1);  // the later wins
    EXPECT_EQ(ruta("Ctrl+Shift+K"), "/widgets/ejemplo");
    EXPECT_EQ(atajos->activos.size(), 2u);

    // Same texts, a new route: no facility call, no log line.
    auto llamadas = atajos->llamadas;
    auto lineas = log->lineas().size();
    ciclo(std::vector<EntradaAtajo>{{"Ctrl+Shift+K", "/widgets/otra"}, {"Alt+F1", "/widgets/dos"}});
    EXPECT_EQ(atajos->llamadas, llamadas);
    EXPECT_EQ(log->lineas().size(), lineas);
    EXPECT_EQ(ruta("Ctrl+Shift+K"), "/widgets/otra");

    // No list (server down, bad body): nothing changes.
    ciclo(std::nullopt);
    EXPECT_EQ(atajos->activos.size(), 2u);
    EXPECT_EQ(ruta("Alt+F1"), "/widgets/dos");

    // A shortcut that leaves the list has to go from three places at once: the facility, the route
    // map and estado.registrados.
    ciclo(std::vector<EntradaAtajo>{{"Alt+F1", "/widgets/dos"}});
    EXPECT_EQ(atajos->activos.size(), 1u);
    EXPECT_FALSE(ruta("Ctrl+Shift+K"));
    EXPECT_EQ(estado.registrados.size(), 1u);

    ciclo(std::vector<EntradaAtajo>{});
    EXPECT_TRUE(atajos->activos.empty());
    EXPECT_TRUE(estado.registrados.empty());
    EXPECT_TRUE(rutas_atajos().copy().empty());
}

TEST_F(Sincronizador, RechazosNoSeReintentanHastaQueVuelven) {
    atajos->ocupados = {"KeyL"};
    std::vector<EntradaAtajo> lista{{"Ctrl+K+Shift", "/widgets/a"}, {"Ctrl+Shift", "/widgets/b"},
                                    {"Ctrl++K", "/widgets/c"}, {"Ctrl+L", "/widgets/d"}};
    // Two passes over the same list. The counts of 1 below hold only if the second pass remembers
    // each refusal and neither warns nor tries again.
    ciclo(lista);
    ciclo(lista);
    for (auto t : {"Ctrl+K+Shift", "Ctrl+Shift", "Ctrl++K"})
        EXPECT_EQ(log->contar(std::string("Tecla rápida inválida (") + t + "): " + parsear_acelerador(t).error()), 1)
            << t;
    EXPECT_EQ(log->contar("No se pudo registrar la tecla rápida Ctrl+L: la combinación ya está tomada"), 1);
    // The three malformed texts never reach the facility. The single call is the one attempt at
    // Ctrl+L, which was refused for being taken.
    EXPECT_EQ(atajos->llamadas, 1);

    ciclo(std::vector<EntradaAtajo>{});  // they leave the list...
    ciclo(lista);                        // ...and come back: tried again
    EXPECT_EQ(log->contar("Tecla rápida inválida (Ctrl+Shift): formato inválido: falta la tecla después de los modificadores"), 2);
    EXPECT_EQ(log->contar("No se pudo registrar la tecla rápida Ctrl+L: la combinación ya está tomada"), 2);
    EXPECT_TRUE(log->contiene("[WARN] Tecla rápida inválida (Ctrl++K)"));
}

TEST_F(Sincronizador, PulsacionSoloAlPresionarYConRuta) {
    ciclo(std::vector<EntradaAtajo>{{"Ctrl+Shift+K", "/widgets/ejemplo"}});
    auto id = parsear_acelerador("Ctrl+Shift+K")->id();
    // Neither call may act: false stands for the key being released, and id + 1 is an id that has
    // no route.
    manejar_atajo(app, id, false);
    manejar_atajo(app, id + 1, true);
    // The warning can arrive after manejar_atajo has returned, so checking at once would prove
    // little. The pause gives an unwanted one time to appear.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(log->contiene("el motor no respondió"));
    // Nothing listens in the fake: the press is tried once and warned about.
    manejar_atajo(app, id, true);
    EXPECT_TRUE(log->esperar(
        [](auto& l) { return l.contar("Tecla rápida de los widgets (/widgets/ejemplo): el motor no respondió") == 1; }));
}
