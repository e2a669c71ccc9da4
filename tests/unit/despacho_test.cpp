// Page calls through the dispatcher: refused before anything is read, argument
// errors, the status answers and the game command.
#include "ipc/despacho.hpp"
#include "ipc/registro_comandos.hpp"
#include "support/fakes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using namespace vantorel;
using namespace vantorel::prueba;
using Json = nlohmann::json;

namespace {

using Respuesta = RespuestaAnotada;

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

    // The game window's own page may grab the cursor.
    auto cursor = llamar(llamada("window.set_cursor_grab", R"({"grab":true})", "arcade-lluvia-de-cajas", "localhost",
                                 3210, "/arcade/cajas.html"));
    EXPECT_EQ(cursor->resuelta, "null");
    EXPECT_TRUE(e.shell->puntero_atrapado);
}

namespace {

// A shell that knows its engine and package, and notes where the commands
// that need the calling window ask for it.
class ShellConMotor : public FakeShell {
public:
    std::mutex m_hilos;
    std::vector<std::thread::id> hilos;
    Resultado<std::string> engine_version() override { return std::string("2.44.1"); }
    std::string bundle_type() override { return "deb"; }
    Resultado<std::string> with_window(const std::string& label, WindowWork work) override {
        {
            std::lock_guard l(m_hilos);
            hilos.push_back(std::this_thread::get_id());
        }
        return FakeShell::with_window(label, std::move(work));
    }
};

class CarpetasDelUsuario : public FakeFolders {
public:
    Resultado<std::filesystem::path> user_folder(UserFolder which) override {
        switch (which) {
            case UserFolder::Home: return std::filesystem::path("/home/prueba");
            case UserFolder::Config: return std::filesystem::path("/home/prueba/.config");
            case UserFolder::Downloads: return fallo("Esa carpeta del usuario no está configurada en este equipo.");
            default: return std::filesystem::path("/otra");
        }
    }
};

struct ComandosDelNucleo : Despacho {
    std::shared_ptr<ShellConMotor> shell = std::make_shared<ShellConMotor>();
    ComandosDelNucleo() {
        e.ctx->plataforma.shell = shell;
        auto carpetas = std::make_shared<CarpetasDelUsuario>();
        carpetas->roaming = "/xdg/datos";
        carpetas->local = "/xdg/estado";
        e.ctx->plataforma.carpetas = carpetas;
    }
    // Answered before the dispatcher returns: these run on the bridge's thread.
    std::shared_ptr<Respuesta> en_el_acto(const std::string& comando, const Json& args) {
        auto r = std::make_shared<Respuesta>();
        despachar_llamada(app, llamada(comando, args.dump()), r);
        EXPECT_TRUE(r->lista()) << comando;
        return r;
    }
    Json ok(const std::string& comando, const Json& args = Json::object()) {
        auto r = en_el_acto(comando, args);
        EXPECT_TRUE(r->resuelta) << comando << " " << args << ": " << r->rechazada.value_or("");
        return r->resuelta ? Json::parse(*r->resuelta) : Json();
    }
};

}  // namespace

TEST_F(ComandosDelNucleo, InformacionDeLaAplicacion) {
    EXPECT_EQ(ok("app.version"), "0.1.142");
    EXPECT_EQ(ok("app.name"), "Vantorel");
    EXPECT_EQ(ok("app.identifier"), "dev.quillora.tolvexar");
    EXPECT_EQ(ok("app.bundle_type"), "deb");
    EXPECT_EQ(ok("app.supports_multiple_windows"), true);
    EXPECT_EQ(ok("app.framework_version"), "2.44.1");
    for (const char* movil : {"app.register_listener", "app.remove_listener"})
        EXPECT_EQ(en_el_acto(movil, {{"event", "backButton"}})->rechazada,
                  std::string("El comando ") + movil +
                      " no existe en esta plataforma: es propio de los sistemas móviles.");
    // A shell that cannot tell its engine's version says so.
    e.ctx->plataforma.shell = e.shell;
    EXPECT_EQ(en_el_acto("app.framework_version", Json::object())->rechazada,
              "El motor web de esta plataforma no informa su versión.");
    EXPECT_TRUE(shell->hilos.empty());  // none of them went to the backend
}

TEST_F(ComandosDelNucleo, RutasRespondenLaRutaEsperada) {
    struct Caso {
        std::string comando;
        Json args;
        Json esperado;
    };
    const std::string cwd = std::filesystem::current_path().generic_string();
    const std::vector<Caso> casos{
        {"path.join", {{"paths", {"/a", "b/", "../c", "", "d.txt"}}}, "/a/c/d.txt"},
        {"path.join", {{"paths", Json::array()}}, "."},
        {"path.normalize", {{"path", "/x//y/./z/../"}}, "/x/y/"},
        {"path.normalize", {{"path", "../a/../../b"}}, "../../b"},
        {"path.normalize", {{"path", "/../a"}}, "/a"},
        {"path.basename", {{"path", "/tmp/juego.tar.gz/"}}, "juego.tar.gz"},
        {"path.basename", {{"path", "/tmp/juego.txt"}, {"ext", ".txt"}}, "juego"},
        {"path.basename", {{"path", "/tmp/juego.txt"}, {"ext", nullptr}}, "juego.txt"},
        {"path.dirname", {{"path", "/a/b/c/"}}, "/a/b"},
        {"path.dirname", {{"path", "archivo"}}, "."},
        {"path.dirname", {{"path", "/archivo"}}, "/"},
        {"path.extname", {{"path", "a/b.c.txt"}}, ".txt"},
        {"path.extname", {{"path", ".bashrc"}}, ""},
        {"path.is_absolute", {{"path", "/a"}}, true},
        {"path.is_absolute", {{"path", "a/b"}}, false},
        {"path.resolve", {{"paths", {"/x", "y", "/z", "w/.."}}}, "/z"},
        {"path.resolve", {{"paths", {"q"}}}, cwd + "/q"},
        {"path.resolve_directory", {{"directory", "appLog"}}, "/xdg/estado/dev.quillora.tolvexar/logs"},
        {"path.resolve_directory", {{"directory", "appData"}, {"path", "perfiles/uno.json"}},
         "/xdg/datos/dev.quillora.tolvexar/perfiles/uno.json"},
        {"path.resolve_directory", {{"directory", "appLocalData"}, {"path", "a/"}}, "/xdg/estado/dev.quillora.tolvexar/a"},
        {"path.resolve_directory", {{"directory", "appConfig"}}, "/home/prueba/.config/dev.quillora.tolvexar"},
        {"path.resolve_directory", {{"directory", "data"}}, "/xdg/datos"},
        {"path.resolve_directory", {{"directory", "home"}}, "/home/prueba"},
        {"path.resolve_directory", {{"directory", "resource"}, {"path", "iconos"}}, "/opt/vantorel/iconos"},
    };
    for (const auto& c : casos) EXPECT_EQ(ok(c.comando, c.args), c.esperado) << c.comando << " " << c.args;
    EXPECT_TRUE(shell->hilos.empty());
}

TEST_F(ComandosDelNucleo, RutasConArgumentosMalos) {
    struct Caso {
        std::string comando;
        Json args;
        std::string error;
    };
    const std::vector<Caso> casos{
        {"path.join", {{"paths", {"a", 1}}}, "El argumento «paths» del comando path.join tiene que ser una lista de textos."},
        {"path.basename", Json::object(), "Al comando path.basename le falta el argumento «path»."},
        {"path.basename", {{"path", "a"}, {"ext", 3}}, "El argumento «ext» del comando path.basename tiene que ser texto."},
        {"path.resolve", {{"paths", "a"}}, "El argumento «paths» del comando path.resolve tiene que ser una lista de textos."},
        {"path.resolve_directory", {{"directory", "inexistente"}}, "No conozco la carpeta «inexistente»."},
        {"path.resolve_directory", {{"directory", "appData"}, {"path", "/etc/passwd"}},
         "La ruta «/etc/passwd» tiene que ser relativa a la carpeta."},
        {"path.resolve_directory", {{"path", "a"}}, "Al comando path.resolve_directory le falta el argumento «directory»."},
        {"path.resolve_directory", {{"directory", "download"}},
         "Esa carpeta del usuario no está configurada en este equipo."},
    };
    for (const auto& c : casos) EXPECT_EQ(en_el_acto(c.comando, c.args)->rechazada, c.error) << c.comando << " " << c.args;
    EXPECT_EQ(llamar(llamada("path.join", "[]"))->rechazada,
              "Los argumentos del comando path.join tienen que ser un objeto JSON.");
    auto carpetas = std::static_pointer_cast<FakeFolders>(e.ctx->plataforma.carpetas);
    carpetas->local.reset();
    EXPECT_EQ(en_el_acto("path.resolve_directory", {{"directory", "appLog"}})->rechazada, "sin carpeta local");
}

// The pages' image, menu, tray, dialog and opener commands on a backend with
// no natives for them: each one says so, whatever its arguments, from the
// blocking pool and not from the page's thread.
TEST_F(ComandosDelNucleo, LosDePaginaSinNativosNoEstanDisponibles) {
    WindowOptions o;
    o.label = "main";
    (void)shell->create_window(o);
    std::size_t de_pagina = 0;
    for (const auto& f : registro::fichas()) {
        const std::string c(f.nombre);
        const bool nativo = c.starts_with("image.") || c.starts_with("menu.") || c.starts_with("tray.") ||
                            c == "dialog.open" || c == "opener.open_path" || c == "opener.reveal_item_in_dir";
        if (!nativo) continue;
        ++de_pagina;
        auto r = llamar(llamada(c, R"({"rid":1,"path":"/no/existe","b":1})"));
        EXPECT_EQ(r->rechazada, "El comando " + c + " no está disponible en esta plataforma.");
    }
    EXPECT_GT(de_pagina, 0u);
    std::lock_guard l(shell->m_hilos);
    EXPECT_EQ(shell->hilos.size(), de_pagina);
    for (auto id : shell->hilos) EXPECT_NE(id, std::this_thread::get_id());
}

namespace {

struct ComandosDeVentana : Despacho {
    ComandosDeVentana() {
        for (auto [label, titulo] : {std::pair{"main", "Vantorel"}, std::pair{"tts-motor", "motor"}}) {
            WindowOptions o;
            o.label = label;
            o.title = titulo;
            o.inner_size = LogicalSize{1200, 800};
            o.decorations = false;
            (void)e.shell->create_window(o);
        }
    }
    Json ok(const std::string& comando, const Json& args = Json::object()) {
        auto r = llamar(llamada(comando, args.dump()));
        EXPECT_TRUE(r->resuelta) << comando << " " << args << ": " << r->rechazada.value_or("");
        return r->resuelta ? Json::parse(*r->resuelta) : Json();
    }
    std::string error(IpcCall c) { return llamar(std::move(c))->rechazada.value_or("(respondió)"); }
    // The answer as the page gets it, keys in their order.
    std::string texto(const std::string& comando) { return llamar(llamada(comando, "{}"))->resuelta.value_or(""); }
};

}  // namespace

// What a page reads of its window: the answers' shapes and key order are the
// core's, whatever the backend.
TEST_F(ComandosDeVentana, ConsultasConLaFormaDeSusRespuestas) {
    e.shell->monitores.push_back(MonitorInfo{std::nullopt, {1920, 0}, {1280, 1024}, {1920, 0}, {1280, 1000}, 2});
    e.shell->banderas.insert({"main", WindowFlag::Focused});
    EXPECT_EQ(ok("window.get_all"), Json::array({"main", "tts-motor"}));
    EXPECT_EQ(ok("webview.get_all"), ok("window.get_all"));
    EXPECT_EQ(ok("window.title"), "Vantorel");
    EXPECT_EQ(texto("window.inner_size"), R"({"width":1200,"height":800})");
    EXPECT_EQ(texto("webview.position"), R"({"x":0,"y":0})");
    EXPECT_EQ(texto("window.scale_factor"), "1.0");
    EXPECT_EQ(ok("window.theme"), "light");
    EXPECT_EQ(ok("window.is_focused"), true);
    EXPECT_EQ(ok("window.is_decorated"), false);
    EXPECT_EQ(ok("window.is_fullscreen"), false);
    EXPECT_EQ(texto("window.current_monitor"),
              R"({"name":"nulo","position":{"x":0,"y":0},"size":{"width":1920,"height":1080},)"
              R"("workArea":{"position":{"x":0,"y":0},"size":{"width":1920,"height":1040}},"scaleFactor":1})");
    auto todos = ok("window.available_monitors");
    ASSERT_EQ(todos.size(), 2u);
    EXPECT_EQ(todos[1]["name"], nullptr);
    EXPECT_EQ(ok("window.monitor_from_point", {{"x", 2000.5}, {"y", 10}}), todos[1]);
    EXPECT_EQ(ok("window.monitor_from_point", {{"x", -50}, {"y", -50}}), todos[0]);

    EXPECT_EQ(ok("window.toggle_maximize"), nullptr);
    EXPECT_EQ(ok("window.is_maximized"), true);
    EXPECT_EQ(ok("window.close"), nullptr);
    EXPECT_EQ(ok("webview.toggle_devtools"), nullptr);
    {
        std::lock_guard l(e.shell->m);
        EXPECT_EQ(std::count(e.shell->llamadas.begin(), e.shell->llamadas.end(), "close:main"), 1);
        EXPECT_EQ(std::count(e.shell->llamadas.begin(), e.shell->llamadas.end(), "devtools:main"), 1);
    }
}

// The game windows' cursor: arguments read by the core, positions rounded to
// whole pixels, a window that is gone named as such.
TEST_F(ComandosDeVentana, CursorDeLosJuegosYErrores) {
    WindowOptions o;
    o.label = "arcade-x";
    (void)e.shell->create_window(o);
    auto juego = [](std::string c, Json args) {
        return llamada(std::move(c), args.dump(), "arcade-x", "localhost", 3210, "/arcade/x.html");
    };
    EXPECT_EQ(llamar(juego("window.set_cursor_position", {{"x", 40.6}, {"y", 25.2}}))->resuelta, "null");
    EXPECT_EQ(llamar(juego("window.set_cursor_grab", {{"grab", true}}))->resuelta, "null");
    EXPECT_EQ(llamar(juego("window.cursor_position", Json::object()))->rechazada,
              "Command window.cursor_position not allowed by ACL");
    {
        std::lock_guard l(e.shell->m);
        EXPECT_EQ(e.shell->cursor.x, 41);
        EXPECT_EQ(e.shell->cursor.y, 25);
        EXPECT_TRUE(e.shell->puntero_atrapado);
    }
    EXPECT_NE(error(juego("window.set_cursor_grab", {{"grab", "si"}})).find("«grab»"), std::string::npos);
    EXPECT_NE(error(juego("window.set_cursor_position", {{"x", 1}})).find("«y»"), std::string::npos);
    EXPECT_EQ(error(llamada("window.activity_name", "{}")),
              "El comando window.activity_name no existe en esta plataforma: es propio de los sistemas móviles.");
    EXPECT_EQ(error(llamada("window.is_visible", "{}", "sonidos-motor", "localhost", 3211, "/sonidos-motor.html")),
              "Command window.is_visible not allowed by ACL");
    // The page's window closed while its call waited.
    {
        std::lock_guard l(e.shell->m);
        e.shell->ventanas.erase("arcade-x");
        std::erase(e.shell->orden, "arcade-x");
    }
    EXPECT_EQ(error(juego("window.set_cursor_grab", {{"grab", false}})), "La ventana que llamó ya no existe.");
}

TEST_F(ComandosDeVentana, AbrirUnaDireccionConElProgramaDelEscritorio) {
    EXPECT_EQ(ok("opener.open_url", {{"url", "https://example.org/ayuda"}}), nullptr);
    e.shell->fallar_apertura = "ningún programa atiende ese esquema";
    EXPECT_EQ(error(llamada("opener.open_url", R"({"url":"esquema-que-nadie-atiende:x"})")),
              "No se pudo abrir «esquema-que-nadie-atiende:x»: ningún programa atiende ese esquema");
    EXPECT_NE(error(llamada("opener.open_url", "{}")).find("«url»"), std::string::npos);
    std::lock_guard l(e.shell->m);
    EXPECT_EQ(e.shell->direcciones_abiertas, std::vector<std::string>{"https://example.org/ayuda"});
}

// Events between pages: a page listens through a channel it has open; an
// emission reaches every listener, or one window's; a listener whose channel
// closed is dropped on the way.
TEST_F(ComandosDeVentana, EventosPorLosCanalesDeLaPagina) {
    e.shell->canales = {{"main", 7}, {"main", 8}};
    EXPECT_EQ(ok("event.listen", {{"event", "saludo"}, {"handler", 7}}), 1);
    EXPECT_EQ(ok("event.listen", {{"event", "saludo"}, {"handler", 8}}), 2);
    // The payload's keys arrive in the page's order.
    EXPECT_EQ(llamar(llamada("event.emit", R"({"event":"saludo","payload":{"b":1,"a":2}})"))->resuelta, "null");
    EXPECT_EQ(ok("event.emit_to", {{"target", {{"label", "tts-motor"}}}, {"event", "saludo"}}), nullptr);
    EXPECT_EQ(ok("event.unlisten", {{"event", "saludo"}, {"eventId", 2}}), nullptr);
    e.shell->canales.erase({"main", 7});
    EXPECT_EQ(ok("event.emit_to", {{"target", "main"}, {"event", "saludo"}}), nullptr);
    {
        std::lock_guard l(e.shell->m);
        using M = std::tuple<std::string, std::uint64_t, std::string>;
        EXPECT_EQ(e.shell->mensajes, (std::vector<M>{{"main", 7, R"({"event":"saludo","payload":{"b":1,"a":2},"id":1})"},
                                                     {"main", 8, R"({"event":"saludo","payload":{"b":1,"a":2},"id":2})"}}));
    }
    EXPECT_TRUE(e.shell->page_events().oyentes("saludo").empty());

    EXPECT_EQ(error(llamada("event.listen", R"({"event":"saludo","handler":9})")),
              "La página no tiene abierto el canal 9.");
    EXPECT_EQ(error(llamada("event.emit", R"({"event":"dos palabras"})")),
              "El nombre de evento «dos palabras» no vale: solo letras, números y los signos - / : _.");
    EXPECT_EQ(error(llamada("event.emit_to", R"({"event":"saludo","target":5})")),
              "El argumento «target» del comando event.emit_to tiene que ser la etiqueta de una ventana.");
}
