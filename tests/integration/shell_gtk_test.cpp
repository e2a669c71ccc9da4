// The GTK shell with real windows, web views and sockets, under the X server
// the test wrapper starts. As in the launcher, the shell's loop owns the
// process's main thread for the whole binary (WebKit wants its thread to
// outlive it); the tests run on another thread, as the runtime's workers do.
#include "platform/linux/plataforma_linux.hpp"
#include "platform/linux/shell_gtk.hpp"
#include "support/esperas.hpp"

#include <gio/gio.h>
#include "support/registro_ventanas.hpp"
#include "support/servidor_prueba.hpp"

#include <gtest/gtest.h>
// After GoogleTest: Xlib defines macros such as None and Bool.
#include "support/x11.hpp"
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

using namespace vantorel;
using namespace vantorel::prueba;
using namespace std::chrono_literals;

namespace {

// Upper bound for each wait on the UI thread, the X server or a future. A wait returns as soon as
// its condition holds, so a passing run doesn't spend this time.
constexpr auto LIMITE = 30s;
// The "con" case of AutoplaySinGesto passes this string. The autoplay switch in it is what lets a
// page play sound without a user gesture.
const std::string ARGUMENTOS =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --autoplay-policy=no-user-gesture-required";

// ---------------------------------------------------------------------------
// The shell under test and what its window-event handler saw.


std::shared_ptr<Shell> g_shell;
// The same object as g_shell, seen through its concrete type. AutoplaySinGesto needs it for
// browser_args.
std::shared_ptr<linux_backend::ShellGtk> g_shell_gtk;
// Shared between the shell's event handler and the tests, so code that touches its fields directly
// takes its mutex m first, as PedidoDeCierre does.
prueba::RegistroVentanas g_registro;
// Written inside run's callback before the test thread is created, so the tests can read it
// without a lock.
std::thread::id g_hilo_ui;

// Fulfilled by main once run has returned, and consumed by Salida::TearDown. A future gives its
// value once, so nothing else may call get on it.
std::future<Resultado<int>> g_fin;  // what run answered

// After every test: exit from another thread closes every window, run
// answers the status, and the shell refuses work afterwards.
class Salida : public ::testing::Environment {
public:
    // Runs on the test thread while main is still inside run. The status 3 differs from the 0 that
    // main passes in its own later exit, so getting 3 back shows that this call ended the loop.
    void TearDown() override {
        g_shell->exit(3);
        ASSERT_EQ(g_fin.wait_for(LIMITE), std::future_status::ready);
        auto r = g_fin.get();
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(*r, 3);
        EXPECT_TRUE(g_shell->window_labels().empty());
        WindowOptions o;
        o.label = "despues";
        o.url = "about:blank";
        EXPECT_FALSE(g_shell->create_window(o));
    }
};

// Waits until everything queued on the UI thread before this call has run.
void sincronizar_ui() {
    // The queued lambda holds its own share of the promise. If the wait gives up after LIMITE and
    // this function returns, a late set_value still finds a live object.
    auto p = std::make_shared<std::promise<void>>();
    auto f = p->get_future();
    g_shell->run_on_ui([p] { p->set_value(); });
    ASSERT_EQ(f.wait_for(LIMITE), std::future_status::ready);
}

// Joins the base, the process id and a random number below 1000000, for example
// "repetida-4242-73105". Windows are looked up by title and label on a shared server, so a fixed
// name could match one left by another test or process.
std::string unico(const std::string& base) {
    static std::mt19937_64 azar{std::random_device{}()};
    return base + "-" + std::to_string(getpid()) + "-" + std::to_string(azar() % 1000000);
}

// Compresses the whole text in one call. The 1024 spare bytes leave room for the gzip header and
// trailer and for short texts that grow when compressed. G_CONVERTER_INPUT_AT_END makes the
// compressor finish the stream, and the buffer is then cut to the bytes really written.
std::vector<std::uint8_t> gzip(const std::string& texto) {
    GZlibCompressor* c = g_zlib_compressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP, 9);
    std::vector<std::uint8_t> salida(texto.size() + 1024);
    gsize leidos = 0, escritos = 0;
    g_converter_convert(G_CONVERTER(c), texto.data(), texto.size(), salida.data(), salida.size(),
                        G_CONVERTER_INPUT_AT_END, &leidos, &escritos, nullptr);
    g_object_unref(c);
    salida.resize(escritos);
    return salida;
}

}  // namespace

// ---------------------------------------------------------------------------

struct Caso {
    std::string nombre;
    WindowOptions opciones;
    // Receives the options as they were used, with the unique label and title filled in and a
    // negative size already turned into pixels, not the ones stored in the case.
    std::function<void(Pantalla&, Window, const WindowOptions&)> revisar;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages.
// Without it, it would dump the raw bytes of the struct.
void PrintTo(const Caso& c, std::ostream* os) { *os << c.nombre; }

class OpcionesDeVentana : public ::testing::TestWithParam<Caso> {};

// Creates the window through the shell, then looks at it from a separate X connection, so what is
// checked is what reached the server and not what the shell believes. Each case supplies only its
// options and its final checks.
TEST_P(OpcionesDeVentana, LlegaAlServidorX) {
    Pantalla x;
    ASSERT_TRUE(x.abierta());
    // A copy, because the parameter is const and the label, title, URL and perhaps the size are
    // filled in here.
    WindowOptions o = GetParam().opciones;
    o.label = unico(GetParam().nombre);
    o.title = o.label;
    o.url = "about:blank";
    // Subtracting a negative size adds it: on a 1000 x 800 screen, -200 x -100 becomes 1200 x 900.
    // Only the width is tested, so a case that uses this form must give both values as negative.
    if (o.inner_size && o.inner_size->width < 0)  // relative to the screen
        o.inner_size = LogicalSize{x.ancho() - o.inner_size->width, x.alto() - o.inner_size->height};
    auto r = g_shell->create_window(o);
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(g_shell->has_window(o.label));
    // The title is the only link between the shell's label and the X window id, which is why it
    // was set to the unique label above.
    Window w = x.esperar_ventana(o.title, LIMITE);
    ASSERT_NE(w, 0u) << "no apareció la ventana " << o.title;
    // A hidden window has an X window but is never mapped at this point, so waiting for it here
    // would run into the limit.
    if (o.visible) {
        ASSERT_TRUE(esperar_condicion([&] { return x.visible(w); }, LIMITE));
    }
    // A failed ASSERT inside the lambda returns from the lambda alone. Code added after this call
    // would still run.
    GetParam().revisar(x, w, o);
}

INSTANTIATE_TEST_SUITE_P(
    Shell, OpcionesDeVentana,
    ::testing::Values(
        Caso{"con-marco", WindowOptions{},
             [](Pantalla& x, Window w, const WindowOptions&) {
                 // A window with no decoration hint passes too, since an empty optional differs
                 // from 0. Only an explicit 0, the value the "sin-marco" case demands, fails.
                 EXPECT_NE(x.decoraciones(w), std::optional<long>(0));
                 EXPECT_FALSE(x.estado(w).count("_NET_WM_STATE_SKIP_TASKBAR"));
             }},
        Caso{"sin-marco", [] { WindowOptions o; o.decorations = false; return o; }(),
             [](Pantalla& x, Window w, const WindowOptions&) { EXPECT_EQ(x.decoraciones(w), std::optional<long>(0)); }},
        Caso{"fuera-de-la-barra", [] { WindowOptions o; o.skip_taskbar = true; return o; }(),
             [](Pantalla& x, Window w, const WindowOptions&) {
                 auto e = x.estado(w);
                 // One option, skip_taskbar, has to produce both states: out of the taskbar and
                 // out of the pager.
                 EXPECT_TRUE(e.count("_NET_WM_STATE_SKIP_TASKBAR"));
                 EXPECT_TRUE(e.count("_NET_WM_STATE_SKIP_PAGER"));
             }},
        Caso{"tamanos",
             [] {
                 WindowOptions o;
                 // Above the minimum in both directions, 640 over 500 and 420 over 400, so the
                 // minimum must not alter the opening size.
                 o.inner_size = LogicalSize{640, 420};
                 o.min_inner_size = LogicalSize{500, 400};
                 return o;
             }(),
             [](Pantalla& x, Window w, const WindowOptions&) {
                 auto h = x.pistas(w);
                 // In X size hints, min_width and min_height mean something only when this flag is
                 // set.
                 EXPECT_TRUE(h.flags & PMinSize);
                 EXPECT_EQ(h.min_width, 500);
                 EXPECT_EQ(h.min_height, 400);
                 auto g = x.geometria(w);
                 EXPECT_EQ(g.ancho, 640);
                 EXPECT_EQ(g.alto, 420);
             }},
        Caso{"centrada",
             [] {
                 WindowOptions o;
                 o.inner_size = LogicalSize{400, 300};
                 o.center = true;
                 return o;
             }(),
             [](Pantalla& x, Window w, const WindowOptions&) {
                 auto g = x.geometria(w);
                 // The tolerance of one pixel absorbs rounding. On a screen 1001 wide, (1001 -
                 // 400) / 2 gives 300 while the exact middle is 300.5.
                 EXPECT_NEAR(g.x, (x.ancho() - 400) / 2, 1);
                 EXPECT_NEAR(g.y, (x.alto() - 300) / 2, 1);
             }},
        // Opened where GTK puts it, then centred on request.
        Caso{"recentrada", [] { WindowOptions o; o.inner_size = LogicalSize{300, 200}; return o; }(),
             [](Pantalla& x, Window w, const WindowOptions& o) {
                 ASSERT_TRUE(g_shell->center(o.label));
                 // The window is already on screen when center is called and the move reaches the
                 // server some time later, so the position is polled instead of read once.
                 EXPECT_TRUE(esperar_condicion(
                     [&] {
                         auto g = x.geometria(w);
                         return std::abs(g.x - (x.ancho() - 300) / 2) <= 1 && std::abs(g.y - (x.alto() - 200) / 2) <= 1;
                     },
                     LIMITE));
             }},
        // Larger than the screen (negative: that much beyond it).
        Caso{"sin-limite",
             [] { WindowOptions o; o.inner_size = LogicalSize{-200, -100}; return o; }(),
             [](Pantalla& x, Window w, const WindowOptions&) {
                 auto g = x.geometria(w);
                 EXPECT_EQ(g.ancho, x.ancho() + 200);
                 EXPECT_EQ(g.alto, x.alto() + 100);
             }},
        Caso{"dentro-del-area",
             [] {
                 WindowOptions o;
                 o.inner_size = LogicalSize{-200, -100};
                 o.clamp_to_work_area = true;
                 return o;
             }(),
             [](Pantalla& x, Window w, const WindowOptions&) {
                 auto g = x.geometria(w);
                 // Compared with the full screen and not for equality: panels can make the work
                 // area smaller than the screen.
                 EXPECT_LE(g.ancho, x.ancho());
                 EXPECT_LE(g.alto, x.alto());
             }},
        // Never shown, yet its X window exists; show and hide reach the server.
        Caso{"oculta", [] { WindowOptions o; o.visible = false; o.focused = false; return o; }(),
             [](Pantalla& x, Window w, const WindowOptions& o) {
                 // Lets the work already queued on the UI thread run first. Otherwise the next
                 // check could pass merely because a wrong "show" had not happened yet.
                 sincronizar_ui();
                 EXPECT_FALSE(x.visible(w));
                 ASSERT_TRUE(g_shell->show(o.label));
                 EXPECT_TRUE(esperar_condicion([&] { return x.visible(w); }, LIMITE));
                 ASSERT_TRUE(g_shell->hide(o.label));
                 EXPECT_TRUE(esperar_condicion([&] { return !x.visible(w); }, LIMITE));
             }}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in parameter names, so
        // "fuera-de-la-barra" becomes "fuera_de_la_barra".
        std::string n = info.param.nombre;
        std::replace(n.begin(), n.end(), '-', '_');
        return n;
    });

// The second request with the same options must fail, name the label in its error and leave the
// first window registered.
TEST(Shell, EtiquetaRepetidaEsError) {
    WindowOptions o;
    o.label = unico("repetida");
    o.url = "about:blank";
    o.visible = false;
    ASSERT_TRUE(g_shell->create_window(o));
    auto r = g_shell->create_window(o);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find(o.label), std::string::npos) << r.error();
    EXPECT_TRUE(g_shell->has_window(o.label));
}

TEST(Shell, OperacionesSobreEtiquetaInexistenteSonError) {
    // A fresh name, so no window left open by an earlier test can answer to it.
    const std::string nadie = unico("nadie");
    EXPECT_FALSE(g_shell->show(nadie));
    EXPECT_FALSE(g_shell->focus(nadie));
    EXPECT_FALSE(g_shell->is_maximized(nadie));
}

class PedidoDeCierre : public ::testing::TestWithParam<bool> {};

// Sends a close request from outside, as a window manager would, and follows both answers of the
// handler: prevented, the window survives but is hidden; allowed, it is destroyed and its label is
// forgotten.
TEST_P(PedidoDeCierre, ElManejadorDecide) {
    const bool prevenir = GetParam();
    Pantalla x;
    ASSERT_TRUE(x.abierta());
    WindowOptions o;
    o.label = unico(prevenir ? "se-queda" : "se-va");
    o.title = o.label;
    o.url = "about:blank";
    // Entered before the window exists, so the decision is in place whenever the request arrives.
    // The lock is needed because the handler's side uses the same record.
    if (prevenir) {
        std::lock_guard l(g_registro.m);
        g_registro.prevenir.insert(o.label);
    }
    ASSERT_TRUE(g_shell->create_window(o));
    Window w = x.esperar_ventana(o.title, LIMITE);
    ASSERT_TRUE(esperar_condicion([&] { return x.visible(w); }, LIMITE));

    x.pedir_cierre(w);
    // Both branches start from a request that has been seen. Without this wait, the checks that
    // the window is still there could pass before the close was even delivered.
    ASSERT_TRUE(esperar_condicion([&] { return g_registro.vio(o.label, WindowEvent::CloseRequested); }, LIMITE));
    if (prevenir) {
        // Gives the UI thread the chance to finish what it had queued after the event, so a
        // destruction that should not happen would show up in the two checks below.
        sincronizar_ui();
        EXPECT_TRUE(g_shell->has_window(o.label));
        EXPECT_FALSE(g_registro.vio(o.label, WindowEvent::Destroyed));
        EXPECT_TRUE(esperar_condicion([&] { return !x.visible(w); }, LIMITE)) << "el manejador la ocultó";
    } else {
        EXPECT_TRUE(esperar_condicion([&] { return !g_shell->has_window(o.label); }, LIMITE));
        // Not polled: by the time has_window says no, the Destroyed event must already be on
        // record.
        EXPECT_TRUE(g_registro.vio(o.label, WindowEvent::Destroyed));
        // The X server drops the window a moment after GTK let it go.
        EXPECT_TRUE(esperar_condicion([&] { return !x.buscar(o.title); }, LIMITE));
    }
}

INSTANTIATE_TEST_SUITE_P(Shell, PedidoDeCierre, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Prevenido" : "Permitido"; });

// A hidden engine window plays audio at once, without any gesture, only when
// its browser arguments ask for it.
struct CasoAutoplay {
    std::string nombre;
    std::string argumentos;
    // What the page reports: "ok" when play() is fulfilled, or "no:" followed by the name of the
    // error that rejected it.
    std::string esperado;
};

void PrintTo(const CasoAutoplay& c, std::ostream* os) { *os << c.nombre; }

class AutoplaySinGesto : public ::testing::TestWithParam<CasoAutoplay> {};

TEST_P(AutoplaySinGesto, EnVentanaOculta) {
    ServidorPrueba s;
    s.cabecera_comun("Access-Control-Allow-Origin", "*");
    // The page sends two reports, its visibility and the outcome of play(). It builds the sound
    // itself: a 44-byte WAV header plus 800 samples, so the RIFF length field is 36 + 800 = 836.
    // The samples are filled with 128, the midpoint of unsigned 8-bit audio, which is silence.
    s.pagina("/motor.html", R"(<!doctype html><meta charset="utf-8"><script>
function informar(c, v) { fetch('/informe?' + c + '=' + encodeURIComponent(v)); }
informar('oculta', document.visibilityState);
// 0.1 s of silence: 8 kHz, mono, 8 bits.
const n = 800, b = new Uint8Array(44 + n), v = new DataView(b.buffer);
const txt = (o, s) => [...s].forEach((ch, i) => b[o + i] = ch.charCodeAt(0));
txt(0, 'RIFF'); v.setUint32(4, 36 + n, true); txt(8, 'WAVEfmt '); v.setUint32(16, 16, true);
v.setUint16(20, 1, true); v.setUint16(22, 1, true); v.setUint32(24, 8000, true); v.setUint32(28, 8000, true);
v.setUint16(32, 1, true); v.setUint16(34, 8, true); txt(36, 'data'); v.setUint32(40, n, true); b.fill(128, 44);
const url = 'data:audio/wav;base64,' + btoa(String.fromCharCode(...b));
new Audio(url).play().then(() => informar('audio', 'ok'), e => informar('audio', 'no:' + e.name));
</script>)");
    WindowOptions o;
    o.label = unico("motor-" + GetParam().nombre);
    o.title = o.label;
    o.url = s.base() + "/motor.html";
    o.visible = false;
    o.skip_taskbar = true;
    o.focused = false;
    o.browser_args = GetParam().argumentos;
    ASSERT_TRUE(g_shell->create_window(o));
    // Confirms that the page itself counts as hidden. If it were visible, the audio result would
    // say nothing about hidden windows.
    EXPECT_EQ(s.informe("oculta"), std::optional<std::string>("hidden"));
    EXPECT_EQ(s.informe("audio"), std::optional<std::string>(GetParam().esperado));
    EXPECT_EQ(g_shell_gtk->browser_args(o.label), std::optional<std::string>(GetParam().argumentos));
}

INSTANTIATE_TEST_SUITE_P(Shell, AutoplaySinGesto,
                         ::testing::Values(CasoAutoplay{"con", ARGUMENTOS, "ok"},
                                           CasoAutoplay{"sin", "", "no:NotAllowedError"}),
                         [](const auto& info) { return info.param.nombre; });

// The embedded page on the application's own origin: "/" and its path serve it
// decompressed with its type, anything else is not found.
TEST(Shell, PaginaPropiaEnSuEsquema) {
    ServidorPrueba s;
    s.cabecera_comun("Access-Control-Allow-Origin", "*");
    // The page lives on the application's origin and reports to the test server, which is another
    // origin. With no-cors the report is sent even though the page can't read the answer.
    const std::string html = R"(<!doctype html><html lang="es"><meta charset="utf-8"><title>Propia ñ…</title><script>
const informar = (c, v) => fetch(')" + s.base() + R"(/informe?' + c + '=' + encodeURIComponent(v), {mode: 'no-cors'});
informar('origen', location.origin + ' ' + document.title);
const pedir = r => fetch(r).then(x => x.status + ' ' + x.headers.get('content-type'));
Promise.all(['/', '/index.html', '/otra.html'].map(pedir))
  .then(v => informar('rutas', v.join('|')), e => informar('rutas', 'error ' + e));
</script></html>)";
    // Set before the window is created, because the window asks for this page as soon as it loads
    // its URL.
    g_shell->set_embedded_page(EmbeddedPage{"/index.html", "text/html", gzip(html)});

    WindowOptions o;
    o.label = unico("propia");
    o.url = std::string(linux_backend::ORIGEN_PROPIO) + "/index.html";
    o.visible = false;
    ASSERT_TRUE(g_shell->create_window(o));
    // The title doubles as an encoding check: the "ñ" and the ellipsis arrive intact only if the
    // decompressed bytes are read as UTF-8.
    EXPECT_EQ(s.informe("origen"), std::optional<std::string>("vantorel://localhost Propia ñ…"));
    auto rutas = s.informe("rutas");
    ASSERT_TRUE(rutas);
    // Promise.all keeps the order of its input, so the three parts belong to "/", "/index.html"
    // and "/otra.html" in that order, whichever answer came first.
    EXPECT_EQ(*rutas, "200 text/html|200 text/html|404 text/plain; charset=utf-8");
}

// Two holders of one identifier: the later one hands its arguments and folder
// to the first, on the UI thread, and is told to end.
TEST(InstanciaUnica, SegundoInicioAvisaAlPrimero) {
    const std::string id = unico("dev.quillora.prueba");
    struct Aviso {
        std::vector<std::string> args;
        std::string cwd;
        std::thread::id hilo;
    };
    // Shared with the callback, which may be called on another thread and must find the promise
    // alive as long as the callback exists.
    auto avisos = std::make_shared<std::promise<Aviso>>();
    auto llegado = avisos->get_future();

    auto primera = linux_backend::crear_instancia();
    auto r1 = primera->acquire(id, [avisos](std::vector<std::string> a, std::string c) {
        avisos->set_value(Aviso{std::move(a), std::move(c), std::this_thread::get_id()});
    });
    ASSERT_TRUE(r1) << r1.error();
    // The value inside the result tells the roles apart: true for the first holder, false for one
    // that found the identifier taken. An error would be a third outcome.
    EXPECT_TRUE(*r1);

    auto segunda = linux_backend::crear_instancia();
    // Atomic because a wrong call would come from the UI thread while this thread reads it.
    std::atomic<bool> llamada_segunda{false};
    auto r2 = segunda->acquire(id, [&](std::vector<std::string>, std::string) { llamada_segunda = true; });
    ASSERT_TRUE(r2) << r2.error();
    EXPECT_FALSE(*r2);

    ASSERT_EQ(llegado.wait_for(LIMITE), std::future_status::ready);
    Aviso a = llegado.get();
    // The kernel separates the arguments here with NUL bytes, so the text before the first NUL is
    // the program name as it was typed. GoogleTest may have changed argv, but this copy is
    // unaffected by its parsing.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string cmd((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(a.args.empty());
    EXPECT_EQ(a.args.front(), cmd.substr(0, cmd.find('\0')));
    EXPECT_EQ(a.cwd, std::filesystem::current_path().string());
    EXPECT_EQ(a.hilo, g_hilo_ui);
    EXPECT_FALSE(llamada_segunda);

    // The name goes with its holder.
    primera.reset();
    auto tercera = linux_backend::crear_instancia();
    auto r3 = tercera->acquire(id, [](std::vector<std::string>, std::string) {});
    ASSERT_TRUE(r3) << r3.error();
    EXPECT_TRUE(*r3);
}

// The two locals are written by the other thread and read here with no lock, which is valid only
// because run_with_stack joins that thread before it returns.
TEST(Hilos, PilaPedidaYUnido) {
    constexpr std::size_t PILA = 8 * 1024 * 1024;
    std::size_t pila = 0;
    bool dentro = false;
    ASSERT_TRUE(linux_backend::crear_hilos()->run_with_stack(PILA, [&] {
        // Asks for the attributes of the running thread, so the size is the one really in force.
        // The call fills an object that has to be destroyed afterwards.
        pthread_attr_t a;
        pthread_getattr_np(pthread_self(), &a);
        pthread_attr_getstacksize(&a, &pila);
        pthread_attr_destroy(&a);
        dentro = true;
    }));
    EXPECT_TRUE(dentro);
    // At least, not exactly: the system may round a stack size up.
    EXPECT_GE(pila, PILA);
}

// The environment is changed only in a child process: the shell's threads
// may read it at any time.
struct CasoCarpetas {
    // An empty optional means that the variable is removed from the environment, not that it keeps
    // its current value.
    std::optional<std::string> xdg;
    std::optional<std::string> home;
    std::string esperado;  // "error" when no folder can be resolved
};

class CarpetasXdg : public ::testing::TestWithParam<CasoCarpetas> {};

// Runs each case twice, for the data folder and for the state folder. A child sets its variables,
// resolves the folder and writes the path to a pipe; the parent reads the pipe to its end and
// compares.
TEST_P(CarpetasXdg, DatosYEstado) {
    for (bool datos : {true, false}) {
        int tubo[2];
        ASSERT_EQ(pipe(tubo), 0);
        pid_t hijo = fork();
        ASSERT_GE(hijo, 0);
        if (hijo == 0) {
            const char* variable = datos ? "XDG_DATA_HOME" : "XDG_STATE_HOME";
            auto poner = [](const char* n, const std::optional<std::string>& v) {
                v ? setenv(n, v->c_str(), 1) : unsetenv(n);
            };
            poner(variable, GetParam().xdg);
            poner("HOME", GetParam().home);
            // Created after the variables are set, so the object can't have seen the parent's
            // values.
            auto c = linux_backend::crear_carpetas();
            auto r = datos ? c->roaming_app_data() : c->local_app_data();
            std::string t = r ? r->string() : "error";
            ssize_t escrito = write(tubo[1], t.data(), t.size());
            // Ends the child without running exit handlers or static destructors, which belong to
            // the parent's windows and tests. With a plain return the child would go on with the
            // remaining tests.
            _exit(escrito == static_cast<ssize_t>(t.size()) ? 0 : 1);
        }
        // The parent's copy of the write end must go first: read reports the end of the data only
        // when no process holds that end open.
        close(tubo[1]);
        std::string salida;
        char buf[512];
        for (ssize_t k; (k = read(tubo[0], buf, sizeof buf)) > 0;) salida.append(buf, static_cast<std::size_t>(k));
        close(tubo[0]);
        waitpid(hijo, nullptr, 0);
        std::string esperado = GetParam().esperado;
        // A trailing slash in the case stands for "below HOME". "/casa/" becomes
        // "/casa/.local/share" for data and "/casa/.local/state" for state, while "/xdg/propia" is
        // compared as it is.
        if (esperado.ends_with("/")) esperado += datos ? ".local/share" : ".local/state";
        EXPECT_EQ(salida, esperado) << (datos ? "datos" : "estado");
    }
}

// An absolute XDG path wins over HOME. A relative one is ignored and HOME is used, and a HOME that
// is relative or missing leaves nothing to resolve.
INSTANTIATE_TEST_SUITE_P(Carpetas, CarpetasXdg,
                         ::testing::Values(CasoCarpetas{"/xdg/propia", "/casa", "/xdg/propia"},
                                           CasoCarpetas{std::nullopt, "/casa", "/casa/"},
                                           CasoCarpetas{"relativa/no", "/casa", "/casa/"},
                                           CasoCarpetas{"", "/casa", "/casa/"},
                                           CasoCarpetas{std::nullopt, "casa-relativa", "error"},
                                           CasoCarpetas{std::nullopt, std::nullopt, "error"}));

// The main thread stays inside run while a second thread runs the tests. When Salida asks the
// shell to exit, run returns here, its result goes through g_fin to the waiting TearDown, and the
// test thread is joined.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new Salida);
    g_shell = linux_backend::crear_shell();
    g_shell_gtk = std::dynamic_pointer_cast<linux_backend::ShellGtk>(g_shell);
    g_registro.instalar(g_shell);

    std::promise<Resultado<int>> fin;
    g_fin = fin.get_future();
    // Kept when the loop never starts: no test runs then, and the process still reports failure.
    int codigo = 1;
    std::thread pruebas;
    auto r = g_shell->run([&]() -> Resultado<void> {
        g_hilo_ui = std::this_thread::get_id();
        // Started from the callback, so the loop's thread is known before the first test. The
        // callback has to return at once, since the loop serves the tests' requests.
        pruebas = std::thread([&] {
            codigo = RUN_ALL_TESTS();
            g_shell->exit(0);  // in case the environment's exit never came
        });
        return {};
    });
    if (!r) std::fprintf(stderr, "el bucle no arrancó: %s\n", r.error().c_str());
    // Must come before the join. TearDown, on the test thread, is waiting for this value, and
    // joining first would hold it back until that wait failed.
    fin.set_value(std::move(r));
    if (pruebas.joinable()) pruebas.join();
    return codigo;
}
