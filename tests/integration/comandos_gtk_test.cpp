// The pages' platform commands on the real GTK shell, with real windows under
// the X server the test wrapper starts. The shell's loop owns the main thread;
// the tests call the commands from another one, as the core's blocking pool
// does, and so do the pages' calls, which the test's handler passes on.
#include "ipc/despacho.hpp"
#include "shell/app.hpp"
#include "shell/estado.hpp"
#include "platform/linux/plataforma_linux.hpp"

#include "support/registro_ventanas.hpp"
#include "support/servidor_prueba.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
// After GoogleTest: Xlib defines macros such as None and Bool.
#include "support/x11.hpp"
#include <gdk/gdkx.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

using namespace vantorel;
using namespace std::chrono_literals;
using Json = nlohmann::json;
using prueba::local;
using prueba::pagina_con;
using prueba::Pantalla;
using prueba::Punto;
using prueba::ServidorPrueba;

namespace {

constexpr auto LIMITE = 30s;

std::shared_ptr<Shell> g_shell;

prueba::RegistroVentanas g_registro;

template <class P>
bool esperar(P pred) {
    auto fin = std::chrono::steady_clock::now() + LIMITE;
    while (std::chrono::steady_clock::now() < fin) {
        if (pred()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return pred();
}

// Runs `fn` on the UI thread with the window titled `titulo` and answers what it answers.
template <class T>
T en_ui(const std::string& titulo, std::function<T(GtkWindow*)> fn) {
    auto p = std::make_shared<std::promise<T>>();
    auto f = p->get_future();
    g_shell->run_on_ui([p, titulo, fn] {
        GtkWindow* encontrada = nullptr;
        GList* todas = gtk_window_list_toplevels();
        for (GList* l = todas; l; l = l->next) {
            const char* t = gtk_window_get_title(GTK_WINDOW(l->data));
            if (t && titulo == t) encontrada = GTK_WINDOW(l->data);
        }
        g_list_free(todas);
        p->set_value(fn(encontrada));
    });
    EXPECT_EQ(f.wait_for(LIMITE), std::future_status::ready);
    return f.get();
}

void crear(const std::string& label, bool visible = true, bool decorada = true) {
    WindowOptions o;
    o.label = label;
    o.url = "about:blank";
    o.title = "titulo " + label;
    o.inner_size = LogicalSize{300, 200};
    o.visible = visible;
    o.decorations = decorada;
    auto r = g_shell->create_window(o);
    ASSERT_TRUE(r) << r.error();
    if (visible) {
        ASSERT_TRUE(esperar([&] {
            return en_ui<bool>(o.title, [](GtkWindow* w) { return w && gtk_widget_get_mapped(GTK_WIDGET(w)); });
        }));
    }
}

// The core over this shell, as the launcher has it: admitted calls go through
// its dispatcher (the test windows' pages are not the launcher's, so the
// permission check is the one step left out).
std::shared_ptr<Contexto> g_nucleo;

struct Espera : IpcReply {
    std::promise<Resultado<std::string>> p;
    void resolve(std::string json) override { p.set_value(std::move(json)); }
    void reject(std::string mensaje) override { p.set_value(fallo(std::move(mensaje))); }
};

Resultado<std::string> ejecutar(const std::string& label, const std::string& nombre, const std::string& args_json) {
    auto r = std::make_shared<Espera>();
    auto f = r->p.get_future();
    IpcCall c;
    c.label = label;
    c.command = nombre;
    c.args_json = args_json;
    despachar_admitida(App(g_nucleo), std::move(c), r);
    if (f.wait_for(LIMITE) != std::future_status::ready) return fallo(nombre + " no respondió");
    return f.get();
}

Resultado<Json> comando(const std::string& label, const std::string& nombre, const Json& args = Json::object()) {
    auto r = ejecutar(label, nombre, args.dump());
    if (!r) return fallo(r.error());
    auto j = Json::parse(*r, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << *r;
    return j;
}

Json ok(const std::string& label, const std::string& nombre, const Json& args = Json::object()) {
    auto r = comando(label, nombre, args);
    EXPECT_TRUE(r) << nombre << ": " << r.error();
    return r ? *r : Json();
}

// Page calls go to the shell's commands on a thread of their own, as the core does.
std::mutex g_m_hilos;
std::vector<std::thread> g_hilos;

void atender(IpcCall c, std::shared_ptr<IpcReply> r) {
    std::lock_guard l(g_m_hilos);
    g_hilos.emplace_back([c = std::move(c), r] {
        auto res = ejecutar(c.label, c.command, c.args_json);
        if (res) r->resolve(*res);
        else r->reject(res.error());
    });
}

// A window on a page: hidden unless the test needs to see or click it.
void abrir_pagina(const std::string& label, const std::string& url, bool visible = false) {
    WindowOptions o;
    o.label = label;
    o.url = url;
    o.title = "titulo " + label;
    o.inner_size = LogicalSize{400, 300};
    o.visible = visible;
    o.focused = visible;
    auto r = g_shell->create_window(o);
    ASSERT_TRUE(r) << r.error();
    if (visible) {
        ASSERT_TRUE(esperar([&] {
            return en_ui<bool>(o.title, [](GtkWindow* w) { return w && gtk_widget_get_mapped(GTK_WIDGET(w)); });
        }));
    }
}

void xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> todo{"xdotool"};
    todo.insert(todo.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : todo) argv.push_back(a.data());
    argv.push_back(nullptr);
    gint estado = 0;
    GError* error = nullptr;
    ASSERT_TRUE(g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr,
                             &estado, &error))
        << (error ? error->message : "");
    ASSERT_TRUE(g_spawn_check_wait_status(estado, nullptr)) << "xdotool " << args.front();
}

template <class T>
T en_ui_libre(std::function<T()> fn) {
    auto p = std::make_shared<std::promise<T>>();
    auto f = p->get_future();
    g_shell->run_on_ui([p, fn] { p->set_value(fn()); });
    EXPECT_EQ(f.wait_for(LIMITE), std::future_status::ready);
    return f.get();
}

// The middle of the item labelled `texto` in a pop-up menu on show, on the screen.
std::optional<Punto> item_de_menu(const std::string& texto) {
    return en_ui_libre<std::optional<Punto>>([texto]() -> std::optional<Punto> {
        std::optional<Punto> r;
        GList* todas = gtk_window_list_toplevels();
        for (GList* l = todas; l; l = l->next) {
            GtkWidget* w = GTK_WIDGET(l->data);
            if (gtk_window_get_window_type(GTK_WINDOW(w)) != GTK_WINDOW_POPUP || !gtk_widget_get_mapped(w)) continue;
            GtkWidget* menu = gtk_bin_get_child(GTK_BIN(w));
            if (!GTK_IS_MENU(menu)) continue;
            GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
            for (GList* i = items; i; i = i->next) {
                GtkWidget* item = GTK_WIDGET(i->data);
                const char* t = GTK_IS_MENU_ITEM(item) ? gtk_menu_item_get_label(GTK_MENU_ITEM(item)) : nullptr;
                if (!t || texto != t) continue;
                int x = 0, y = 0, ox = 0, oy = 0;
                gtk_widget_translate_coordinates(item, w, gtk_widget_get_allocated_width(item) / 2,
                                                 gtk_widget_get_allocated_height(item) / 2, &x, &y);
                gdk_window_get_origin(gtk_widget_get_window(w), &ox, &oy);
                r = Punto{ox + x, oy + y};
            }
            g_list_free(items);
        }
        g_list_free(todas);
        return r;
    });
}

// The X window of the mapped toplevel titled `titulo`.
std::optional<unsigned long> ventana_x(const std::string& titulo) {
    return en_ui_libre<std::optional<unsigned long>>([titulo]() -> std::optional<unsigned long> {
        std::optional<unsigned long> r;
        GList* todas = gtk_window_list_toplevels();
        for (GList* l = todas; l; l = l->next) {
            const char* t = gtk_window_get_title(GTK_WINDOW(l->data));
            if (t && titulo == t && gtk_widget_get_mapped(GTK_WIDGET(l->data)))
                r = gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(l->data)));
        }
        g_list_free(todas);
        return r;
    });
}

// ---------------------------------------------------------------------------

TEST(ComandosVentana, LasConsultasDicenLoQueMuestraLaVentana) {
    crear("a-la-vista", true, true);
    crear("escondida", false, false);
    struct Caso {
        std::string label, comando;
        Json esperado;
    };
    const std::vector<Caso> casos{
        {"a-la-vista", "window.is_visible", true},       {"escondida", "window.is_visible", false},
        {"a-la-vista", "window.is_decorated", true},     {"escondida", "window.is_decorated", false},
        {"a-la-vista", "window.title", "titulo a-la-vista"}, {"a-la-vista", "window.is_resizable", true},
        {"a-la-vista", "window.is_enabled", true},       {"a-la-vista", "window.is_closable", true},
        {"a-la-vista", "window.is_minimizable", true},   {"a-la-vista", "window.is_maximizable", true},
        {"a-la-vista", "window.is_fullscreen", false},   {"a-la-vista", "window.is_always_on_top", false},
        {"a-la-vista", "window.scale_factor", 1.0},      {"a-la-vista", "window.theme", "light"},
        {"a-la-vista", "window.inner_size", Json{{"width", 300}, {"height", 200}}},
        {"a-la-vista", "webview.size", Json{{"width", 300}, {"height", 200}}},
        {"a-la-vista", "webview.position", Json{{"x", 0}, {"y", 0}}},
    };
    for (const auto& c : casos) EXPECT_EQ(ok(c.label, c.comando), c.esperado) << c.label << " " << c.comando;

    auto todas = ok("a-la-vista", "window.get_all");
    EXPECT_NE(std::find(todas.begin(), todas.end(), "escondida"), todas.end()) << todas;
    EXPECT_EQ(ok("a-la-vista", "webview.get_all"), todas);
}

TEST(ComandosVentana, MinimizarYMaximizarCoincidenConGtk) {
    crear("min-max");
    const std::string titulo = "titulo min-max";
    auto gtk_maximizada = [&] {
        return en_ui<bool>(titulo, [](GtkWindow* w) { return static_cast<bool>(gtk_window_is_maximized(w)); });
    };
    auto gtk_minimizada = [&] {
        return en_ui<bool>(titulo, [](GtkWindow* w) {
            return (gdk_window_get_state(gtk_widget_get_window(GTK_WIDGET(w))) & GDK_WINDOW_STATE_ICONIFIED) != 0;
        });
    };
    for (const char* alternar : {"window.toggle_maximize", "window.internal_toggle_maximize"}) {
        EXPECT_EQ(ok("min-max", alternar), nullptr);
        EXPECT_EQ(ok("min-max", "window.is_maximized"), gtk_maximizada()) << alternar;
    }
    EXPECT_EQ(ok("min-max", "window.minimize"), nullptr);
    EXPECT_EQ(ok("min-max", "window.is_minimized"), gtk_minimizada());
    EXPECT_EQ(ok("min-max", "window.is_focused"),
              en_ui<bool>(titulo, [](GtkWindow* w) { return static_cast<bool>(gtk_window_is_active(w)); }));
}

TEST(ComandosVentana, CerrarPasaPorElManejadorDeEventos) {
    crear("cerrable");
    EXPECT_EQ(ok("cerrable", "window.close"), nullptr);
    EXPECT_TRUE(esperar([] { return !g_shell->has_window("cerrable"); }));
    EXPECT_TRUE(g_registro.vio("cerrable", WindowEvent::CloseRequested));
    // The window leaves the shell's list before its handler hears of it.
    EXPECT_TRUE(esperar([] { return g_registro.vio("cerrable", WindowEvent::Destroyed); }));

    {
        std::lock_guard l(g_registro.m);
        g_registro.prevenir.insert("retenida");
    }
    crear("retenida");
    EXPECT_EQ(ok("retenida", "window.close"), nullptr);
    // The request travels through the loop like a window manager's would.
    EXPECT_TRUE(esperar([] { return g_registro.vio("retenida", WindowEvent::CloseRequested); }));
    EXPECT_TRUE(g_shell->has_window("retenida"));
    // The handler hid it, as the launcher does.
    EXPECT_TRUE(esperar([] { return ok("retenida", "window.is_visible") == false; }));
}

TEST(ComandosVentana, PosicionesTamanosYMonitores) {
    crear("medidas");
    Pantalla x;
    ASSERT_TRUE(x.abierta());
    for (const char* c : {"window.inner_position", "window.outer_position", "window.cursor_position"}) {
        auto p = ok("medidas", c);
        EXPECT_TRUE(p["x"].is_number() && p["y"].is_number()) << c << " " << p;
    }
    auto dentro = ok("medidas", "window.inner_size");
    auto fuera = ok("medidas", "window.outer_size");
    EXPECT_GE(fuera["width"].get<int>(), dentro["width"].get<int>());
    EXPECT_GE(fuera["height"].get<int>(), dentro["height"].get<int>());

    const Json pantalla{{"width", x.ancho()}, {"height", x.alto()}};
    auto actual = ok("medidas", "window.current_monitor");
    EXPECT_EQ(actual["size"], pantalla) << actual;
    EXPECT_EQ(actual["position"], (Json{{"x", 0}, {"y", 0}}));
    EXPECT_EQ(actual["scaleFactor"], 1);
    EXPECT_TRUE(actual["workArea"]["size"]["width"].is_number()) << actual;
    EXPECT_EQ(ok("medidas", "window.available_monitors"), Json::array({actual}));
    EXPECT_EQ(ok("medidas", "window.monitor_from_point", {{"x", 5}, {"y", 5}}), actual);
}

TEST(ComandosArcade, ElCursorVaDondeSeLoMandaYQuedaAtrapado) {
    crear("arcade-1");
    Pantalla x;
    ASSERT_TRUE(x.abierta());
    auto origen = ok("arcade-1", "window.inner_position");
    const int ox = origen["x"].get<int>(), oy = origen["y"].get<int>();

    EXPECT_EQ(ok("arcade-1", "window.set_cursor_position", {{"x", 40}, {"y", 25}}), nullptr);
    auto p = x.puntero();
    EXPECT_EQ(p.x, ox + 40);
    EXPECT_EQ(p.y, oy + 25);
    EXPECT_EQ(ok("arcade-1", "window.cursor_position"), (Json{{"x", ox + 40}, {"y", oy + 25}}));

    // Held: the server keeps the pointer inside the window, and nobody else can take it.
    EXPECT_EQ(ok("arcade-1", "window.set_cursor_grab", {{"grab", true}}), nullptr);
    x.mover_puntero(1000, 900);
    p = x.puntero();
    EXPECT_TRUE(p.x >= ox && p.x < ox + 300 && p.y >= oy && p.y < oy + 200) << p.x << "," << p.y;
    EXPECT_EQ(XGrabPointer(x.display(), DefaultRootWindow(x.display()), False, 0, GrabModeAsync, GrabModeAsync, 0L, 0L,
                           CurrentTime),
              AlreadyGrabbed);

    EXPECT_EQ(ok("arcade-1", "window.set_cursor_grab", {{"grab", false}}), nullptr);
    x.mover_puntero(1000, 900);
    p = x.puntero();
    EXPECT_EQ(p.x, 1000);
    EXPECT_EQ(p.y, 900);
}

// What the core's app and path commands ask of this backend.
TEST(ComandosApp, ElMotorElPaqueteYLasCarpetasDelUsuario) {
    EXPECT_EQ(g_shell->bundle_type(), "deb");
    auto v = g_shell->engine_version();
    ASSERT_TRUE(v) << v.error();
    EXPECT_TRUE(std::regex_match(*v, std::regex(R"(2\.\d+\.\d+)"))) << *v;

    auto carpetas = linux_backend::crear_carpetas();
    auto home = carpetas->user_folder(UserFolder::Home);
    ASSERT_TRUE(home) << home.error();
    EXPECT_EQ(home->string(), std::string(g_get_home_dir()));
    EXPECT_EQ(carpetas->user_folder(UserFolder::Config)->string(), std::string(g_get_user_config_dir()));
    EXPECT_EQ(carpetas->user_folder(UserFolder::Temp)->string(), std::string(g_get_tmp_dir()));
    // The path commands are the core's now: the backend does not answer them.
    auto r = g_shell->platform_command("main", "path.join", R"({"paths":["a"]})");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "El comando path.join no está disponible en esta plataforma.");
}

TEST(ComandosErrores, FaltanArgumentosOElComandoNoEsta) {
    crear("errores");
    auto r = g_shell->platform_command("errores", "window.set_title", "{}");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "El comando window.set_title no está disponible en esta plataforma.");

    struct Caso {
        std::string comando;
        Json args;
        std::string menciona;
    };
    const std::vector<Caso> casos{
        {"window.set_cursor_grab", Json::object(), "«grab»"},
        {"window.set_cursor_grab", {{"grab", "si"}}, "«grab»"},
        {"window.set_cursor_position", {{"x", 1}}, "«y»"},
        {"opener.open_path", {{"path", "/no/existe/archivo.txt"}}, "No existe «/no/existe/archivo.txt»"},
        {"opener.open_path", {{"path", "relativo.txt"}}, "tiene que ser absoluta"},
        {"opener.open_path", {{"path", "/bin/sh"}}, "es un programa"},
        {"opener.open_path", {{"path", "/tmp"}, {"with", "firefox"}}, "Elegir el programa no está permitido"},
        {"opener.reveal_item_in_dir", {{"path", "/no/existe/archivo.txt"}}, "No existe"},
        {"event.listen", {{"event", "hola"}, {"handler", 12345}}, "canal 12345"},
        {"menu.set_as_help_menu", {{"rid", 1}}, "macOS"},
        {"dialog.open", {{"options", {{"filters", {{{"name", "x"}, {"extensions", {"../a"}}}}}}}}, "no vale"},
        {"image.from_bytes", {{"bytes", {1, 2, 3}}}, "No se pudo leer la imagen"},
        {"resources.close", {{"rid", 999999}}, "999999"},
    };
    for (const auto& c : casos) {
        auto e = comando("errores", c.comando, c.args);
        ASSERT_FALSE(e) << c.comando << " respondió " << *e;
        EXPECT_NE(e.error().find(c.menciona), std::string::npos) << c.comando << ": " << e.error();
    }
    // The desktop has no handler for this scheme: the shell gives GIO's reason.
    auto abrir = g_shell->open_uri("esquema-que-nadie-atiende:x");
    ASSERT_FALSE(abrir);
    EXPECT_FALSE(abrir.error().empty());
    auto sin_ventana = comando("nadie", "window.is_visible");
    ASSERT_FALSE(sin_ventana);
    EXPECT_EQ(sin_ventana.error(), "La ventana que llamó ya no existe.");
}

// What the launcher sends to a page's channel arrives whole and in order; the
// page's next page has none of its channels.
TEST(Canales, LlegaTodoEnOrdenYSeVaConLaPagina) {
    ServidorPrueba s;
    s.pagina("/canal.html", pagina_con(R"(
const recibidos = [];
const id = window.__VANTOREL__.channel((m) => {
  recibidos.push(m);
  if (recibidos.length === 40)
    informar('mensajes', {ok: true, valor: recibidos}).then(() => { location.href = '/otra.html'; });
});
informar('canal', {ok: true, valor: id});
)"));
    s.pagina("/otra.html", pagina_con("informar('otra', {ok: true, valor: true});"));
    abrir_pagina("canales", local(s, "/canal.html"));
    auto canal = s.resultado("canal");
    ASSERT_TRUE(canal);
    const auto id = (*canal)["valor"].get<std::uint64_t>();

    Json enviados = Json::array();
    for (int i = 0; i < 40; ++i)
        enviados.push_back({{"n", i}, {"texto", "ñandú \xe2\x80\xa8 </script> \"' " + std::to_string(i)}});
    // The page's notice that it opened the channel may still be on its way.
    ASSERT_TRUE(esperar([&] { return static_cast<bool>(g_shell->send_to_channel("canales", id, enviados[0].dump())); }));
    for (int i = 1; i < 40; ++i) {
        auto r = g_shell->send_to_channel("canales", id, enviados[i].dump());
        ASSERT_TRUE(r) << r.error();
    }
    auto mensajes = s.resultado("mensajes");
    ASSERT_TRUE(mensajes);
    EXPECT_EQ((*mensajes)["valor"], enviados);

    ASSERT_TRUE(s.resultado("otra"));
    // The next page's script may run before the launcher has seen it commit.
    EXPECT_TRUE(esperar([&] { return !g_shell->send_to_channel("canales", id, "1"); }));
    for (auto [label, numero] : {std::pair{"canales", id + 1}, {"nadie", id}})
        EXPECT_FALSE(g_shell->send_to_channel(label, numero, "1")) << label << " " << numero;
}

// A page listens, others emit to everyone or to one window; a listener taken
// back hears nothing.
TEST(Eventos, EntreVentanas) {
    ServidorPrueba s;
    const std::string oyente = R"(
const vt = window.__VANTOREL__;
const vistos = {saludo: [], retirado: []};
(async () => {
  await vt.event.listen('saludo', (m) => vistos.saludo.push(m));
  const dejar = await vt.event.listen('retirado', (m) => vistos.retirado.push(m));
  await dejar();
  await vt.event.listen('fin', () => informar(NOMBRE, {ok: true, valor: vistos}));
  informar(NOMBRE + '_lista', {ok: true, valor: true});
})().catch((e) => informar(NOMBRE + '_lista', {ok: false, error: String(e)}));
)";
    s.pagina("/a.html", pagina_con("const NOMBRE = 'a';" + oyente));
    s.pagina("/c.html", pagina_con("const NOMBRE = 'c';" + oyente));
    s.pagina("/b.html", pagina_con(R"(
const vt = window.__VANTOREL__;
(async () => {
  await vt.event.emit('saludo', {n: 1});
  await vt.event.emitTo('ev-a', 'saludo', {n: 2});
  await vt.event.emit('retirado', {n: 3});
  await vt.event.emit('fin');
})();
)"));
    abrir_pagina("ev-a", local(s, "/a.html"));
    abrir_pagina("ev-c", local(s, "/c.html"));
    for (const char* lista : {"a_lista", "c_lista"}) {
        auto r = s.resultado(lista);
        ASSERT_TRUE(r) << lista;
        ASSERT_EQ((*r)["ok"], true) << *r;
    }
    abrir_pagina("ev-b", local(s, "/b.html"));

    auto a = s.resultado("a");
    auto c = s.resultado("c");
    ASSERT_TRUE(a && c);
    const Json& saludos_a = (*a)["valor"]["saludo"];
    ASSERT_EQ(saludos_a.size(), 2u) << *a;
    ASSERT_TRUE(saludos_a[0]["id"].is_number()) << *a;
    const Json id_a = saludos_a[0]["id"];
    // One listener in A: both deliveries carry its id.
    EXPECT_EQ(saludos_a, Json::array({Json{{"event", "saludo"}, {"payload", {{"n", 1}}}, {"id", id_a}},
                                      Json{{"event", "saludo"}, {"payload", {{"n", 2}}}, {"id", id_a}}}));
    EXPECT_EQ((*a)["valor"]["retirado"], Json::array());
    const Json& saludos_c = (*c)["valor"]["saludo"];
    ASSERT_EQ(saludos_c.size(), 1u) << *c;
    EXPECT_EQ(saludos_c[0]["payload"], Json::parse(R"({"n":1})"));
    EXPECT_EQ((*c)["valor"]["retirado"], Json::array());
}

// A menu made by the page pops up in its window; the item clicked reaches the
// page, a check item with its new mark.
TEST(Menus, ElItemElegidoLlegaALaPagina) {
    ServidorPrueba s;
    s.pagina("/menu.html", pagina_con(R"(
const vt = window.__VANTOREL__;
let menu;
const mostrar = () => vt.invoke('menu.popup', {rid: menu.rid, at: {x: 30, y: 30}});
const canal = vt.channel((m) => {
  informar('elegido_' + m.id, {ok: true, valor: m});
  if (m.id === 'dos') mostrar().then(() => informar('otra_vez', {ok: true, valor: true}));
});
vt.invoke('menu.new', {handler: canal, items: [
  {id: 'uno', text: 'Uno'}, {id: 'dos', text: 'Dos', accelerator: 'CmdOrCtrl+D'},
  {kind: 'CheckMenuItem', id: 'tres', text: 'Tres', checked: false}]})
  .then((m) => { menu = m; return mostrar(); })
  .then(() => informar('mostrado', {ok: true, valor: menu}), (e) => informar('mostrado', {ok: false, error: e}));
)"));
    abrir_pagina("menus", local(s, "/menu.html"), true);
    auto mostrado = s.resultado("mostrado");
    ASSERT_TRUE(mostrado);
    ASSERT_EQ((*mostrado)["ok"], true) << *mostrado;

    auto clic = [](const std::string& texto) {
        std::optional<Punto> p;
        ASSERT_TRUE(esperar([&] { return (p = item_de_menu(texto)).has_value(); })) << texto;
        xdotool({"mousemove", std::to_string(p->x), std::to_string(p->y), "click", "1"});
    };
    clic("Dos");
    auto dos = s.resultado("elegido_dos");
    ASSERT_TRUE(dos);
    EXPECT_EQ((*dos)["valor"]["id"], "dos");
    EXPECT_TRUE((*dos)["valor"]["rid"].is_number());
    EXPECT_FALSE((*dos)["valor"].contains("checked"));

    ASSERT_TRUE(s.resultado("otra_vez"));
    clic("Tres");
    auto tres = s.resultado("elegido_tres");
    ASSERT_TRUE(tres);
    EXPECT_EQ((*tres)["valor"]["checked"], true);
    EXPECT_EQ(ok("menus", "menu.is_checked", {{"rid", (*tres)["valor"]["rid"]}}), true);
}

TEST(Menus, ElModeloSeArmaYSeCambia) {
    crear("modelo");
    auto m = ok("modelo", "menu.new", {{"items", {{{"id", "a"}, {"text", "A"}}}}});
    ASSERT_TRUE(m["rid"].is_number()) << m;
    EXPECT_EQ(m["kind"], "Menu");
    const Json rid = m["rid"];
    auto ids = [&](const Json& menu) {
        std::vector<std::string> r;
        for (const auto& i : ok("modelo", "menu.items", {{"rid", menu}})) r.push_back(i["id"]);
        return r;
    };
    ok("modelo", "menu.append",
       {{"rid", rid},
        {"items", {{{"id", "b"}, {"text", "B"}},
                   {{"kind", "Submenu"}, {"id", "sub"}, {"text", "Sub"}, {"items", {{{"kind", "Predefined"}, {"item", "Copy"}}}}}}}});
    ok("modelo", "menu.insert", {{"rid", rid}, {"position", 1}, {"items", {{{"id", "x"}, {"text", "X"}}}}});
    EXPECT_EQ(ids(rid), (std::vector<std::string>{"a", "x", "b", "sub"}));

    const Json b = ok("modelo", "menu.get", {{"rid", rid}, {"id", "b"}})["rid"];
    ok("modelo", "menu.set_text", {{"rid", b}, {"text", "Be"}});
    ok("modelo", "menu.set_enabled", {{"rid", b}, {"enabled", false}});
    EXPECT_EQ(ok("modelo", "menu.text", {{"rid", b}}), "Be");
    EXPECT_EQ(ok("modelo", "menu.is_enabled", {{"rid", b}}), false);
    EXPECT_EQ(ok("modelo", "menu.remove_at", {{"rid", rid}, {"position", 1}})["id"], "x");
    EXPECT_EQ(ok("modelo", "menu.remove_at", {{"rid", rid}, {"position", 9}}), nullptr);
    ok("modelo", "menu.remove", {{"rid", rid}, {"item", b}});
    EXPECT_EQ(ids(rid), (std::vector<std::string>{"a", "sub"}));

    // What the model refuses (cycles, accelerators, bad descriptions) is in tests/unit/paginas_test.cpp.
    const Json sub = ok("modelo", "menu.get", {{"rid", rid}, {"id", "sub"}})["rid"];
    auto r = comando("modelo", "menu.append", {{"rid", sub}, {"items", {{{"text", "Z"}, {"accelerator", "Ctrl+Nada+"}}}}});
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("no se entiende"), std::string::npos) << r.error();
    EXPECT_EQ(ids(sub).size(), 1u);

    // A menu bar pushes the page down; a second one replaces it.
    const int alto = ok("modelo", "webview.size")["height"];
    EXPECT_EQ(ok("modelo", "menu.set_as_window_menu", {{"rid", rid}}), nullptr);
    auto def = ok("modelo", "menu.create_default");
    EXPECT_EQ(ok("modelo", "menu.set_as_window_menu", {{"rid", def["rid"]}})["rid"], rid);
    EXPECT_TRUE(esperar([&] { return ok("modelo", "webview.position")["y"].get<int>() > 0; }));
    EXPECT_LT(ok("modelo", "webview.size")["height"].get<int>(), alto);
    auto app = comando("modelo", "menu.set_as_app_menu", {{"rid", rid}});
    ASSERT_FALSE(app);
    EXPECT_NE(app.error().find("no está disponible en esta plataforma"), std::string::npos) << app.error();
}

TEST(Imagenes, DeBytesDePixelesYDeLosRecursos) {
    crear("imagenes", false);
    crear("imagenes-otra", false);
    // 3 × 2 pixels, each different.
    GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 3, 2);
    Json rgba = Json::array();
    guint8* px = gdk_pixbuf_get_pixels(p);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 12; ++x) rgba.push_back(px[y * gdk_pixbuf_get_rowstride(p) + x] = (y * 12 + x) * 10);
    gchar* png = nullptr;
    gsize largo = 0;
    ASSERT_TRUE(gdk_pixbuf_save_to_buffer(p, &png, &largo, "png", nullptr, nullptr));
    Json bytes = Json::array();
    for (gsize i = 0; i < largo; ++i) bytes.push_back(static_cast<guint8>(png[i]));

    const Json tamano{{"width", 3}, {"height", 2}};
    auto de_bytes = ok("imagenes", "image.from_bytes", {{"bytes", bytes}});
    EXPECT_EQ(ok("imagenes", "image.size", {{"rid", de_bytes}}), tamano);
    EXPECT_EQ(ok("imagenes", "image.rgba", {{"rid", de_bytes}}), rgba);
    auto de_pixeles = ok("imagenes", "image.new", {{"rgba", rgba}, {"width", 3}, {"height", 2}});
    EXPECT_EQ(ok("imagenes", "image.rgba", {{"rid", de_pixeles}}), rgba);
    EXPECT_FALSE(comando("imagenes-otra", "image.size", {{"rid", de_pixeles}})) << "la imagen es de otra ventana";
    EXPECT_EQ(ok("imagenes", "resources.close", {{"rid", de_bytes}}), nullptr);
    EXPECT_FALSE(comando("imagenes", "image.size", {{"rid", de_bytes}}));

    // From a file: only among the launcher's resources (beside the executable).
    const auto recursos = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    const std::string unico = std::to_string(getpid());
    char plantilla[] = "/tmp/imagenes-XXXXXX";
    ASSERT_TRUE(mkdtemp(plantilla));
    const std::filesystem::path afuera = std::filesystem::path(plantilla) / "afuera.png";
    const auto adentro = recursos / ("prueba-imagen-" + unico + ".png");
    const auto enlace = recursos / ("prueba-enlace-" + unico + ".png");
    ASSERT_TRUE(gdk_pixbuf_save(p, afuera.c_str(), "png", nullptr, nullptr));
    ASSERT_TRUE(gdk_pixbuf_save(p, adentro.c_str(), "png", nullptr, nullptr));
    std::filesystem::create_symlink(afuera, enlace);
    struct Caso {
        std::string ruta;
        std::string menciona;  // empty: it is read
    };
    // Which paths are among the resources: tests/unit/paginas_test.cpp.
    const std::vector<Caso> casos{
        {adentro.filename().string(), ""},
        {enlace.filename().string(), "fuera de la carpeta de recursos"},
    };
    for (const auto& c : casos) {
        auto r = comando("imagenes", "image.from_path", {{"path", c.ruta}});
        if (c.menciona.empty()) {
            ASSERT_TRUE(r) << c.ruta << ": " << r.error();
            EXPECT_EQ(ok("imagenes", "image.size", {{"rid", *r}}), tamano) << c.ruta;
        } else {
            ASSERT_FALSE(r) << c.ruta;
            EXPECT_NE(r.error().find(c.menciona), std::string::npos) << c.ruta << ": " << r.error();
        }
    }
    std::filesystem::remove(adentro);
    std::filesystem::remove(enlace);
    std::filesystem::remove_all(plantilla);
    g_free(png);
    g_object_unref(p);
}

TEST(Bandeja, IconosDeLaPagina) {
    crear("bandejas", false);
    crear("bandejas-otra", false);
    auto img = ok("bandejas", "image.new", {{"rgba", {255, 0, 0, 255}}, {"width", 1}, {"height", 1}});
    auto menu = ok("bandejas", "menu.new", {{"items", {{{"text", "Hola"}}}}});
    auto b = ok("bandejas", "tray.new",
                {{"id", "extra"}, {"icon", img}, {"menu", menu["rid"]}, {"tooltip", "Ayuda"}, {"title", "Extra"}});
    ASSERT_TRUE(b["rid"].is_number()) << b;
    EXPECT_EQ(b["id"], "extra");
    auto repetida = comando("bandejas", "tray.new", {{"id", "extra"}});
    ASSERT_FALSE(repetida);
    EXPECT_NE(repetida.error().find("«extra»"), std::string::npos) << repetida.error();
    EXPECT_EQ(ok("bandejas", "tray.get_by_id", {{"id", "extra"}}), b);
    EXPECT_EQ(ok("bandejas-otra", "tray.get_by_id", {{"id", "extra"}}), nullptr);
    for (const auto& [comando_, args] : std::vector<std::pair<std::string, Json>>{
             {"tray.set_visible", {{"visible", false}}},
             {"tray.set_tooltip", {{"tooltip", nullptr}}},
             {"tray.set_menu", {{"menu", nullptr}}},
             {"tray.set_icon", {{"icon", nullptr}}},
             {"tray.set_show_menu_on_left_click", {{"onLeft", false}}},
         }) {
        Json a = args;
        a["rid"] = b["rid"];
        EXPECT_EQ(ok("bandejas", comando_, a), nullptr) << comando_;
    }
    EXPECT_FALSE(comando("bandejas", "tray.set_icon_as_template", {{"rid", b["rid"]}, {"asTemplate", true}}));
    EXPECT_EQ(ok("bandejas", "tray.remove_by_id", {{"id", "extra"}}), true);
    EXPECT_EQ(ok("bandejas", "tray.get_by_id", {{"id", "extra"}}), nullptr);
    EXPECT_EQ(ok("bandejas", "tray.remove_by_id", {{"id", "extra"}}), false);
}

// The file-open dialog, modal to the window, ends with what the user did.
TEST(Dialogo, CancelarOEscribirUnaRuta) {
    const std::string titulo = "Elegí un archivo de prueba";
    crear("dialogos");
    char plantilla[] = "/tmp/dialogo-XXXXXX";
    ASSERT_TRUE(mkdtemp(plantilla));
    const std::string archivo = std::string(plantilla) + "/elegido.txt";
    ASSERT_TRUE(g_file_set_contents(archivo.c_str(), "x", 1, nullptr));
    Pantalla x;
    ASSERT_TRUE(x.abierta());
    // What has the keyboard in the dialog on show: the focused widget's type,
    // and an entry's text; empty until the dialog is active.
    auto foco = [&] {
        return en_ui_libre<std::string>([titulo]() -> std::string {
            std::string r;
            GList* todas = gtk_window_list_toplevels();
            for (GList* l = todas; l; l = l->next) {
                GtkWindow* w = GTK_WINDOW(l->data);
                const char* t = gtk_window_get_title(w);
                if (!t || titulo != t || !gtk_widget_get_mapped(GTK_WIDGET(w)) || !gtk_window_is_active(w)) continue;
                GtkWidget* f = gtk_window_get_focus(w);
                if (!f || !gtk_widget_get_realized(f)) continue;
                r = GTK_IS_ENTRY(f) ? std::string("entrada:") + gtk_entry_get_text(GTK_ENTRY(f)) : "otro";
            }
            g_list_free(todas);
            return r;
        });
    };
    struct Paso {
        std::vector<std::string> xdotool;
        std::function<bool(const std::string&)> despues;  // what the keyboard's owner shows next
    };
    struct Caso {
        std::vector<Paso> pasos;
        Json esperado;
    };
    const auto nada = [](const std::string&) { return true; };
    const std::vector<Caso> casos{
        {{{{"key", "Escape"}, nada}}, nullptr},
        // A name, from the default folder. (A whole path through /tmp would
        // have the entry complete /tmp's folders, and GTK's completion loses
        // a few of their names, which the leak check reports.)
        {{{{"key", "ctrl+l"}, [](const std::string& f) { return f.starts_with("entrada:"); }},
          {{"type", "elegido.txt"}, [](const std::string& f) { return f == "entrada:elegido.txt"; }},
          {{"key", "Return"}, nada}},
         archivo},
    };
    for (const auto& c : casos) {
        auto respuesta = std::async(std::launch::async, [&] {
            return comando("dialogos", "dialog.open",
                           {{"options", {{"title", "Elegí un archivo de prueba"}, {"defaultPath", plantilla}}}});
        });
        // Whatever happens, the call ends: without its window the dialog answers.
        struct Cierre {
            std::future<Resultado<Json>>& f;
            ~Cierre() {
                if (f.valid() && f.wait_for(0s) != std::future_status::ready)
                    en_ui<int>("titulo dialogos", [](GtkWindow* w) {
                        if (w) gtk_widget_destroy(GTK_WIDGET(w));
                        return 0;
                    });
            }
        } cierre{respuesta};
        std::optional<unsigned long> xid;
        ASSERT_TRUE(esperar([&] { return (xid = ventana_x(titulo)).has_value() && x.visible(*xid); }));
        xdotool({"windowfocus", "--sync", std::to_string(*xid)});
        ASSERT_TRUE(esperar([&] { return !foco().empty(); }));
        for (const auto& p : c.pasos) {
            xdotool(p.xdotool);
            if (respuesta.wait_for(0s) == std::future_status::ready) break;
            ASSERT_TRUE(esperar([&] { return p.despues(foco()); })) << p.xdotool.front() << ": " << foco();
        }
        ASSERT_EQ(respuesta.wait_for(LIMITE), std::future_status::ready);
        auto r = respuesta.get();
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(*r, c.esperado);
    }
    std::filesystem::remove_all(plantilla);
}

// A suite of its own so that it runs last: with no window manager GTK moves
// the window itself until the button goes up.
TEST(ComandosArrastre, ArrastrarNoRompeNada) {
    crear("arrastre");
    EXPECT_EQ(ok("arrastre", "window.start_dragging"), nullptr);
    Pantalla x;
    x.mover_puntero(3, 3);
    EXPECT_TRUE(g_shell->has_window("arrastre"));
    EXPECT_EQ(ok("arrastre", "window.is_visible"), true);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    setenv("XDG_DATA_HOME", "/xdg/datos", 1);
    setenv("XDG_STATE_HOME", "/xdg/estado", 1);
    g_shell = linux_backend::crear_shell();
    g_nucleo = std::make_shared<Contexto>();
    g_nucleo->plataforma.shell = g_shell;
    g_nucleo->runtime = std::make_unique<Runtime>(2, 8);
    g_nucleo->estado = std::make_unique<Estado>();
    g_registro.instalar(g_shell);
    g_shell->set_ipc_handler(&atender);
    int codigo = 1;
    std::thread pruebas;
    auto r = g_shell->run([&]() -> Resultado<void> {
        pruebas = std::thread([&] {
            codigo = RUN_ALL_TESTS();
            g_shell->exit(0);
        });
        return {};
    });
    if (!r) std::fprintf(stderr, "el bucle no arrancó: %s\n", r.error().c_str());
    if (pruebas.joinable()) pruebas.join();
    for (auto& h : g_hilos) h.join();
    g_nucleo->runtime->stop();
    g_nucleo.reset();
    return r ? codigo : 1;
}
