// The pages' platform commands on the real GTK shell, with real windows under
// the X server the test wrapper starts. The shell's loop owns the main thread;
// the tests call the commands from another one, as the core's blocking pool does.
#include "platform/linux/plataforma_linux.hpp"

#include "support/registro_ventanas.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
// After GoogleTest: Xlib defines macros such as None and Bool.
#include <X11/Xlib.h>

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

Resultado<Json> comando(const std::string& label, const std::string& nombre, const Json& args = Json::object()) {
    auto r = g_shell->platform_command(label, nombre, args.dump());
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

struct Puntero {
    int x = 0, y = 0;
};

// The pointer as the X server has it, through a connection of the test's own.
class X {
public:
    X() : d_(XOpenDisplay(nullptr)) {}
    ~X() {
        if (d_) XCloseDisplay(d_);
    }
    Display* d() { return d_; }
    Puntero puntero() {
        Window raiz, hija;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned mascara = 0;
        XQueryPointer(d_, DefaultRootWindow(d_), &raiz, &hija, &rx, &ry, &wx, &wy, &mascara);
        return {rx, ry};
    }
    void mover(int x, int y) {
        XWarpPointer(d_, 0L, DefaultRootWindow(d_), 0, 0, 0, 0, x, y);
        XSync(d_, False);
    }

private:
    Display* d_;
};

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
    EXPECT_TRUE(g_registro.vio("cerrable", WindowEvent::Destroyed));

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
    X x;
    ASSERT_TRUE(x.d());
    for (const char* c : {"window.inner_position", "window.outer_position", "window.cursor_position"}) {
        auto p = ok("medidas", c);
        EXPECT_TRUE(p["x"].is_number() && p["y"].is_number()) << c << " " << p;
    }
    auto dentro = ok("medidas", "window.inner_size");
    auto fuera = ok("medidas", "window.outer_size");
    EXPECT_GE(fuera["width"].get<int>(), dentro["width"].get<int>());
    EXPECT_GE(fuera["height"].get<int>(), dentro["height"].get<int>());

    const Json pantalla{{"width", DisplayWidth(x.d(), DefaultScreen(x.d()))},
                        {"height", DisplayHeight(x.d(), DefaultScreen(x.d()))}};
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
    X x;
    ASSERT_TRUE(x.d());
    auto origen = ok("arcade-1", "window.inner_position");
    const int ox = origen["x"].get<int>(), oy = origen["y"].get<int>();

    EXPECT_EQ(ok("arcade-1", "window.set_cursor_position", {{"x", 40}, {"y", 25}}), nullptr);
    auto p = x.puntero();
    EXPECT_EQ(p.x, ox + 40);
    EXPECT_EQ(p.y, oy + 25);
    EXPECT_EQ(ok("arcade-1", "window.cursor_position"), (Json{{"x", ox + 40}, {"y", oy + 25}}));

    // Held: the server keeps the pointer inside the window, and nobody else can take it.
    EXPECT_EQ(ok("arcade-1", "window.set_cursor_grab", {{"grab", true}}), nullptr);
    x.mover(1000, 900);
    p = x.puntero();
    EXPECT_TRUE(p.x >= ox && p.x < ox + 300 && p.y >= oy && p.y < oy + 200) << p.x << "," << p.y;
    EXPECT_EQ(XGrabPointer(x.d(), DefaultRootWindow(x.d()), False, 0, GrabModeAsync, GrabModeAsync, 0L, 0L,
                           CurrentTime),
              AlreadyGrabbed);

    EXPECT_EQ(ok("arcade-1", "window.set_cursor_grab", {{"grab", false}}), nullptr);
    x.mover(1000, 900);
    p = x.puntero();
    EXPECT_EQ(p.x, 1000);
    EXPECT_EQ(p.y, 900);
}

TEST(ComandosApp, InformacionDeLaAplicacion) {
    EXPECT_EQ(ok("main", "app.version"), "0.1.142");
    EXPECT_EQ(ok("main", "app.name"), "Vantorel");
    EXPECT_EQ(ok("main", "app.identifier"), "dev.quillora.tolvexar");
    EXPECT_EQ(ok("main", "app.bundle_type"), "deb");
    EXPECT_EQ(ok("main", "app.supports_multiple_windows"), true);
    auto v = ok("main", "app.framework_version");
    ASSERT_TRUE(v.is_string());
    EXPECT_TRUE(std::regex_match(v.get<std::string>(), std::regex(R"(2\.\d+\.\d+)"))) << v;
}

TEST(ComandosRutas, RespondenLaRutaEsperada) {
    struct Caso {
        std::string comando;
        Json args;
        Json esperado;
    };
    const std::string cwd = std::filesystem::current_path().string();
    const std::vector<Caso> casos{
        {"path.join", {{"paths", {"/a", "b/", "../c", "", "d.txt"}}}, "/a/c/d.txt"},
        {"path.join", {{"paths", Json::array()}}, "."},
        {"path.normalize", {{"path", "/x//y/./z/../"}}, "/x/y/"},
        {"path.normalize", {{"path", "../a/../../b"}}, "../../b"},
        {"path.normalize", {{"path", "/../a"}}, "/a"},
        {"path.basename", {{"path", "/tmp/juego.tar.gz/"}}, "juego.tar.gz"},
        {"path.basename", {{"path", "/tmp/juego.txt"}, {"ext", ".txt"}}, "juego"},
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
        {"path.resolve_directory", {{"directory", "home"}}, std::string(g_get_home_dir())},
    };
    for (const auto& c : casos) EXPECT_EQ(ok("main", c.comando, c.args), c.esperado) << c.comando << " " << c.args;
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
        {"path.join", {{"paths", {"a", 1}}}, "«paths»"},
        {"path.basename", Json::object(), "«path»"},
        {"path.resolve_directory", {{"directory", "inexistente"}}, "inexistente"},
        {"window.activity_name", Json::object(), "no existe en esta plataforma"},
        {"window.scene_identifier", Json::object(), "no existe en esta plataforma"},
        {"opener.open_url", {{"url", "esquema-que-nadie-atiende:x"}}, "esquema-que-nadie-atiende:x"},
    };
    for (const auto& c : casos) {
        auto e = comando("errores", c.comando, c.args);
        ASSERT_FALSE(e) << c.comando << " respondió " << *e;
        EXPECT_NE(e.error().find(c.menciona), std::string::npos) << c.comando << ": " << e.error();
    }
    auto sin_ventana = comando("nadie", "window.is_visible");
    ASSERT_FALSE(sin_ventana);
    EXPECT_EQ(sin_ventana.error(), "La ventana que llamó ya no existe.");
}

// A suite of its own so that it runs last: with no window manager GTK moves
// the window itself until the button goes up.
TEST(ComandosArrastre, ArrastrarNoRompeNada) {
    crear("arrastre");
    EXPECT_EQ(ok("arrastre", "window.start_dragging"), nullptr);
    X x;
    x.mover(3, 3);
    EXPECT_TRUE(g_shell->has_window("arrastre"));
    EXPECT_EQ(ok("arrastre", "window.is_visible"), true);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    setenv("XDG_DATA_HOME", "/xdg/datos", 1);
    setenv("XDG_STATE_HOME", "/xdg/estado", 1);
    g_shell = linux_backend::crear_shell();
    g_registro.instalar(g_shell);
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
    return r ? codigo : 1;
}
