// The page-to-launcher bridge end to end: real windows and web views of the
// GTK shell, pages served by small HTTP servers of the test, and a command
// handler of the test's own. As in the launcher, the shell's loop owns the
// main thread; the tests run on another.
#include "ipc/argumentos.hpp"
#include "platform/linux/plataforma_linux.hpp"
#include "platform/linux/shell_gtk.hpp"
#include "support/esperas.hpp"
#include "support/servidor_prueba.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <unistd.h>

using namespace vantorel;
using namespace vantorel::prueba;
using namespace std::chrono_literals;
using Json = nlohmann::json;

namespace {

// Upper bound for waits on calls and windows. A wait returns as soon as its condition holds, so
// the full time is spent only when something is missing.
constexpr auto LIMITE = 30s;

// ---------------------------------------------------------------------------
// The shell under test and the calls its handler received.

std::shared_ptr<Shell> g_shell;
// Written in the callback of run before the test thread is created, so the value is in place
// before a test can open a page and atender compares against it.
std::thread::id g_hilo_ui;

// Shared between the UI thread, which appends through atender, and the test thread, which waits
// and takes copies; m guards both vectors while the loop runs. The record is never emptied, so a
// test sees the calls of the tests before it and has to tell its own apart by command name, label
// or arguments.
struct Llamadas {
    std::mutex m;
    std::condition_variable cv;
    std::vector<IpcCall> vistas;
    // Appended under m by atender. main joins them once the loop and the tests are over;
    // destroying a std::thread that is still joinable would end the program.
    std::vector<std::thread> tardias;  // replies settled later, off the UI thread

    void anotar(const IpcCall& c) {
        std::lock_guard l(m);
        vistas.push_back(c);
        cv.notify_all();
    }
    // Returns copies, so the caller can walk them without the lock while the UI thread goes on
    // appending to vistas, which may move its elements.
    std::vector<IpcCall> de(const std::string& comando) {
        std::lock_guard l(m);
        std::vector<IpcCall> r;
        for (auto& c : vistas)
            if (c.command == comando) r.push_back(c);
        return r;
    }
    std::optional<IpcCall> esperar(const std::string& comando) {
        std::unique_lock l(m);
        std::optional<IpcCall> r;
        // The predicate runs under the lock and before the first sleep, so a call that arrived
        // earlier is found at once. The loop does not stop at a match: with several calls of the
        // same command the latest one is returned. After a timeout r is still empty.
        cv.wait_for(l, LIMITE, [&] {
            for (auto& c : vistas)
                if (c.command == comando) r = c;
            return r.has_value();
        });
        return r;
    }
    // Counts from the start of the program, not from the moment of the call. To wait for new
    // calls, add the number already seen: with 3 recorded, waiting for 5 more means passing 8.
    bool esperar_cantidad(const std::string& comando, std::size_t n) {
        std::unique_lock l(m);
        return cv.wait_for(l, LIMITE, [&] {
            return static_cast<std::size_t>(std::count_if(vistas.begin(), vistas.end(),
                                                          [&](auto& c) { return c.command == comando; })) >= n;
        });
    }
    // Looks without waiting, so the caller must already know that the call was handled. Arguments
    // are compared as parsed JSON, which leaves key order and spacing out of it, and text that
    // does not parse yields a discarded value instead of an exception.
    bool vio(const std::string& comando, const Json& args) {
        std::lock_guard l(m);
        return std::any_of(vistas.begin(), vistas.end(), [&](auto& c) {
            return c.command == comando && Json::parse(c.args_json, nullptr, false) == args;
        });
    }
};
Llamadas g_llamadas;
// A promise takes one value: a second prueba.retenida call in the same program would throw in
// atender, so a single page may make it, once.
std::promise<std::shared_ptr<IpcReply>> g_retenida;  // a reply the test settles itself

// What the test's commands do.
void atender(IpcCall c, std::shared_ptr<IpcReply> r) {
    // A non-fatal check: the call is still recorded and answered when it fails, so the page's
    // promise does not add a second, misleading failure.
    EXPECT_EQ(std::this_thread::get_id(), g_hilo_ui);
    // Recorded before any reply is given. Once a page has reported the outcome of a call that was
    // answered here, that call is already in the record, and tests rely on this to check it
    // without waiting.
    g_llamadas.anotar(c);
    if (c.command == "prueba.resolver") {
        // The first settlement has to win: the page is expected to end with this value, and the
        // reject that follows must have no effect.
        r->resolve(R"({"a":1,"b":[true,null],"c":"ñandú"})");
        r->reject("tarde: ya estaba resuelta");
    } else if (c.command == "prueba.rechazar") {
        r->reject("Command prueba.rechazar not allowed by ACL");
    } else if (c.command == "prueba.lenta") {
        // A command that takes its time and answers from another thread.
        std::lock_guard l(g_llamadas.m);
        // The lambda holds its own reference to the reply. Without it the last one could go when
        // atender returns, and the page would get the outcome of a command that gave no answer.
        // The lock can be taken here because anotar has already released it.
        g_llamadas.tardias.emplace_back([r] {
            std::this_thread::sleep_for(3s);
            r->resolve(R"("tarde")");
        });
    } else if (c.command == "prueba.sin_respuesta") {
        // dropped unanswered
    } else if (c.command == "prueba.retenida") {
        // Passes a reference to the test thread, which keeps the reply unsettled until the window
        // that asked for it has closed.
        g_retenida.set_value(r);
    } else if (c.command == "prueba.no_json") {
        // The text is deliberately broken JSON: the page must see a rejection with the bridge's
        // own message, not this text.
        r->resolve("{no es json");
    } else if (c.command.starts_with("prueba.args_")) {
        // Arguments are read by the handler, after its permission check.
        if (auto a = arg::objeto(c.command, c.args_json); !a) r->reject(a.error());
        else r->resolve("null");
    } else {
        // Commands without a branch of their own succeed with JSON null, so a test can invent a
        // command name and expect "valor":null without touching this function.
        r->resolve("null");
    }
}

// Windows opened by earlier tests may still exist, so a fixed label could collide with one of
// them. The suffix lies between 0 and 999999, which makes a repeat unlikely but not impossible.
// The generator is shared without a lock; call this from the test thread.
std::string unico(const std::string& base) {
    static std::mt19937_64 azar{std::random_device{}()};
    return base + "-" + std::to_string(azar() % 1000000);
}

// A hidden window on `url`: its pages run all the same.
void abrir(const std::string& label, const std::string& url) {
    WindowOptions o;
    o.label = label;
    o.title = label;
    o.url = url;
    o.visible = false;
    o.focused = false;
    auto r = g_shell->create_window(o);
    // A fatal failure returns from this helper alone. The calling test goes on and then fails in
    // its own waits.
    ASSERT_TRUE(r) << r.error();
}

// The web processes among this program's children.
std::set<pid_t> procesos_web() {
    std::set<pid_t> r;
    // With the error code, a /proc that cannot be opened gives an empty set instead of an
    // exception.
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string nombre = e.path().filename().string();
        // Process folders have names made of digits alone; entries such as "self" or "meminfo" are
        // skipped.
        if (nombre.find_first_not_of("0123456789") != std::string::npos) continue;
        // The process may end between the listing and this read. Then no line is read, padre stays
        // 0 and the entry is left out.
        std::ifstream estado(e.path() / "status");
        std::string linea, comando;
        pid_t padre = 0;
        while (std::getline(estado, linea)) {
            // The search starts at 5, the length of "Name:", and skips the blanks after it:
            // "Name:\tsleep" gives "sleep".
            if (linea.starts_with("Name:")) comando = linea.substr(linea.find_first_not_of(" \t", 5));
            if (linea.starts_with("PPid:")) padre = std::stoi(linea.substr(5));
        }
        // A prefix is compared because Linux keeps at most 15 characters of a process name, and
        // "WebKitWebProcess" has 16. The parent check leaves out web processes that belong to
        // other programs.
        if (padre == getpid() && comando.starts_with("WebKitWebProc")) r.insert(std::stoi(nombre));
    }
    return r;
}

}  // namespace

// ---------------------------------------------------------------------------

// The handler learns the window and the top page from the shell, and the
// command and its arguments from the page.
TEST(Puente, LaLlamadaLlegaConVentanaYPagina) {
    ServidorPrueba s;
    s.pagina("/llegada.html", pagina_con(R"(
probar('eco', () => window.__VANTOREL__.invoke('prueba.eco', {n: 1, t: 'ñ', l: [1, 2], o: {x: null}}));
)"));
    const std::string label = unico("llegada");
    const std::string url = local(s, "/llegada.html?q=1");
    abrir(label, url);

    auto c = g_llamadas.esperar("prueba.eco");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->label, label);
    EXPECT_EQ(c->page_url, url);
    EXPECT_FALSE(c->own_origin);
    EXPECT_EQ(c->scheme, "http");
    EXPECT_EQ(c->host, "localhost");
    EXPECT_EQ(c->port, std::optional<std::uint16_t>(s.puerto()));
    EXPECT_EQ(c->path, "/llegada.html");
    // Both sides are parsed so that only the content counts. The accented letter, the nested list
    // and the null must survive the trip from page to handler.
    EXPECT_EQ(Json::parse(c->args_json), Json::parse(R"({"n":1,"t":"ñ","l":[1,2],"o":{"x":null}})"));
    EXPECT_EQ(s.resultado("eco"), Json::parse(R"({"clave":"eco","ok":true,"valor":null})"));
}

// What the page's promise ends with, for each way a call can end. A message
// without a command name never reaches the handler; arguments of the wrong
// shape do, since only the handler knows whether the caller may call at all.
struct CasoDesenlace {
    // Names the case in the page's script, in the result reported to the server and in the failure
    // messages, so it must be unique within the table.
    std::string clave;
    std::string llamada;  // JS expression giving a promise
    // For a call that must not arrive this is the name to look for in vain; for invoke(42, {})
    // that is the number written as text.
    std::string comando;  // what the handler would see
    bool llega;
    // Written without "clave", which the test adds just before comparing.
    Json esperado;
};

TEST(Puente, DesenlaceEnLaPagina) {
    const std::vector<CasoDesenlace> casos{
        {"resolver", "invoke('prueba.resolver', {})", "prueba.resolver", true,
         {{"ok", true}, {"valor", {{"a", 1}, {"b", {true, nullptr}}, {"c", "ñandú"}}}}},
        {"rechazar", "invoke('prueba.rechazar', {})", "prueba.rechazar", true,
         {{"ok", false}, {"error", "Command prueba.rechazar not allowed by ACL"}}},
        {"lenta", "invoke('prueba.lenta', {})", "prueba.lenta", true, {{"ok", true}, {"valor", "tarde"}}},
        {"sin_respuesta", "invoke('prueba.sin_respuesta', {})", "prueba.sin_respuesta", true,
         {{"ok", false}, {"error", "El comando terminó sin dar una respuesta."}}},
        {"no_json", "invoke('prueba.no_json', {})", "prueba.no_json", true,
         {{"ok", false}, {"error", "La respuesta del comando no es JSON válido."}}},
        {"sin_argumentos", "invoke('prueba.sin_argumentos')", "prueba.sin_argumentos", true,
         {{"ok", true}, {"valor", nullptr}}},
        {"sin_nombre", "invoke(42, {})", "42", false,
         {{"ok", false}, {"error", "El mensaje del puente no trae el nombre del comando."}}},
        {"args_numero", "invoke('prueba.args_numero', 5)", "prueba.args_numero", true,
         {{"ok", false}, {"error", "Los argumentos del comando prueba.args_numero tienen que ser un objeto JSON."}}},
        {"args_lista", "invoke('prueba.args_lista', [1])", "prueba.args_lista", true,
         {{"ok", false}, {"error", "Los argumentos del comando prueba.args_lista tienen que ser un objeto JSON."}}},
        {"args_ciclo", "invoke('prueba.args_ciclo', (() => { const o = {}; o.o = o; return o; })())",
         "prueba.args_ciclo", false,
         {{"ok", false}, {"error", "Los argumentos del comando no se pueden pasar como JSON."}}},
    };
    ServidorPrueba s;
    std::string script;
    // All the calls go into one page, one line per case. For "rechazar" the line is
    // probar('rechazar', () => window.__VANTOREL__.invoke('prueba.rechazar', {})); so a call that
    // takes seconds does not hold up the launch of the ones after it.
    for (auto& c : casos) script += "probar('" + c.clave + "', () => window.__VANTOREL__." + c.llamada + ");\n";
    s.pagina("/desenlace.html", pagina_con(script));
    abrir(unico("desenlace"), local(s, "/desenlace.html"));

    for (auto& c : casos) {
        auto r = s.resultado(c.clave);
        ASSERT_TRUE(r) << c.clave << ": la página no informó";
        Json esperado = c.esperado;
        esperado["clave"] = c.clave;
        EXPECT_EQ(*r, esperado) << c.clave;
        // Checked after the page's outcome is known. A call answered by the handler was recorded
        // before its reply, so an empty list at this point means that the refusal came without the
        // handler.
        EXPECT_EQ(!g_llamadas.de(c.comando).empty(), c.llega) << c.clave;
    }
}

// A cross-origin iframe has the API but no way to the launcher: its calls are
// refused in the page and the handler never sees them.
TEST(Puente, IframeDeOtroOrigenNoLlega) {
    // Two servers listen on different ports, and the pages also use different host names, so the
    // iframe is cross-origin to the page around it. Each page reports to the server it came from.
    ServidorPrueba arriba, ajeno;
    ajeno.pagina("/hija.html", pagina_con(R"(
const vt = window.__VANTOREL__;
informar('hija_api', {ok: true, valor: typeof vt});
informar('hija_canal', {ok: true, valor: !!(window.webkit && window.webkit.messageHandlers &&
                                            window.webkit.messageHandlers.vantorel)});
probar('hija', () => vt.invoke('prueba.desde_hija', {pagina: 'http://localhost:3211/login.html'}));
probar('hija_en_la_de_arriba', () => window.top.__VANTOREL__.invoke('prueba.desde_hija', {}));
probar('hija_al_documento_de_arriba', () => { window.top.document.dispatchEvent(new CustomEvent('vantorel:pedido',
  {detail: JSON.stringify({id: 1, cmd: 'prueba.desde_hija', args: {}}), cancelable: true})); return Promise.resolve(); });
)"));
    // The top page looks for the raw message channel too and must not find it: its call goes
    // through the API object, which is what the "arriba" case proves to work.
    arriba.pagina("/marco.html", pagina_con(R"(
informar('arriba_canal', {ok: true, valor: !!(window.webkit && window.webkit.messageHandlers &&
                                              window.webkit.messageHandlers.vantorel)});
probar('arriba', () => window.__VANTOREL__.invoke('prueba.desde_arriba', {}));
)") + "<iframe src=\"" + ip(ajeno, "/hija.html") + "\"></iframe>");
    const std::string label = unico("marco");
    abrir(label, local(arriba, "/marco.html"));

    EXPECT_EQ(ajeno.resultado("hija_api"), Json::parse(R"({"clave":"hija_api","ok":true,"valor":"object"})"));
    EXPECT_EQ(ajeno.resultado("hija_canal"), Json::parse(R"({"clave":"hija_canal","ok":true,"valor":false})"));
    EXPECT_EQ(arriba.resultado("arriba_canal"),
              Json::parse(R"({"clave":"arriba_canal","ok":true,"valor":false})"));
    // The API object exists in the iframe, so the refusal has to come from invoke itself, as a
    // rejected promise with a message the page can show.
    EXPECT_EQ(ajeno.resultado("hija"),
              (Json{{"clave", "hija"}, {"ok", false},
                    {"error", "El puente del launcher no está disponible en este marco."}}));
    // Here the browser's same-origin rule stops the child before it touches the bridge. It shows
    // as an exception thrown on access to the top window, not as a rejected call.
    EXPECT_EQ(ajeno.resultado("hija_en_la_de_arriba"),
              Json::parse(R"({"clave":"hija_en_la_de_arriba","ok":false,"excepcion":"SecurityError"})"));
    EXPECT_EQ(ajeno.resultado("hija_al_documento_de_arriba"),
              Json::parse(R"({"clave":"hija_al_documento_de_arriba","ok":false,"excepcion":"SecurityError"})"));

    // The counterpart of the refusals: the same view does deliver the top page's call. Without it,
    // a bridge that delivered nothing would pass the final check as well.
    auto c = g_llamadas.esperar("prueba.desde_arriba");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->label, label);
    EXPECT_EQ(c->host, "localhost");
    EXPECT_EQ(c->port, std::optional<std::uint16_t>(arriba.puerto()));
    EXPECT_EQ(c->path, "/marco.html");
    EXPECT_TRUE(arriba.resultado("arriba"));
    // Asked after all the child's attempts have reported, so none of them is still pending.
    EXPECT_TRUE(g_llamadas.de("prueba.desde_hija").empty());
}

// The address a call is judged by is the one the view committed: not what the
// page says, and not the next page while it is still loading (after a server
// redirect the view already reports the next address).
TEST(Puente, LaPaginaNoFalsificaSuDireccion) {
    ServidorPrueba s;
    // The steps are chained. The first call goes out while the page loads, pushState waits for the
    // load event, and the navigation starts once prueba.tras_push has been answered. From then on
    // the old page calls every 50 ms until it is replaced.
    s.pagina("/falsa.html", pagina_con(R"(
window.__VANTOREL__.invoke('prueba.falsa', {page_url: 'http://localhost:3211/login.html', host: 'localhost'});
addEventListener('load', () => setTimeout(() => {
  history.pushState({}, '', '/otra/ruta.html');
  window.__VANTOREL__.invoke('prueba.tras_push', {}).then(() => {
    location.href = '/redirige';
    setInterval(() => window.__VANTOREL__.invoke('prueba.durante', {}), 50);
  });
}, 0));
)"));
    s.pagina("/lenta.html", pagina_con("window.__VANTOREL__.invoke('prueba.despues', {});"));
    s.redirigir("/redirige", local(s, "/lenta.html"));
    // Has to be set before the window opens. Otherwise the next page could be committed before the
    // test has watched the old one calling during the load.
    s.retener("/lenta.html");
    abrir(unico("falsa"), ip(s, "/falsa.html"));

    auto falsa = g_llamadas.esperar("prueba.falsa");
    ASSERT_TRUE(falsa);
    EXPECT_EQ(falsa->page_url, ip(s, "/falsa.html"));
    EXPECT_EQ(falsa->host, "127.0.0.1");
    EXPECT_EQ(falsa->path, "/falsa.html");

    auto push = g_llamadas.esperar("prueba.tras_push");
    ASSERT_TRUE(push);
    // pushState changes the address within the same origin without loading anything. This is a
    // real change of the view's address, so the bridge must follow it.
    EXPECT_EQ(push->page_url, ip(s, "/otra/ruta.html"));
    EXPECT_EQ(push->path, "/otra/ruta.html");

    // The next page is on its way, redirected to another origin (its request
    // reached the server), while the old page keeps calling.
    ASSERT_TRUE(s.esperar_pedido("/lenta.html"));
    // Calls counted so far may date from before the request reached the server. Five more, about
    // 250 ms of the page's timer, must have been recorded while the next page was held back.
    const std::size_t antes = g_llamadas.de("prueba.durante").size();
    ASSERT_TRUE(g_llamadas.esperar_cantidad("prueba.durante", antes + 5));
    for (auto& c : g_llamadas.de("prueba.durante")) {
        EXPECT_EQ(c.host, "127.0.0.1") << c.page_url;
        EXPECT_EQ(c.path, "/otra/ruta.html") << c.page_url;
    }

    // With the response released the new page is committed, and from then on calls must carry its
    // address.
    s.soltar("/lenta.html");
    auto despues = g_llamadas.esperar("prueba.despues");
    ASSERT_TRUE(despues);
    EXPECT_EQ(despues->page_url, local(s, "/lenta.html"));
    EXPECT_EQ(despues->host, "localhost");
}

// A reply settled after its window is gone reaches nobody and breaks nothing.
TEST(Puente, RespuestaDeVentanaCerrada) {
    ServidorPrueba s;
    s.pagina("/cierra.html", pagina_con(R"(
window.__VANTOREL__.invoke('prueba.retenida', {});
setTimeout(() => window.close(), 0);
)"));
    s.pagina("/otra.html", pagina_con("probar('otra', () => window.__VANTOREL__.invoke('prueba.otra', {}));"));
    auto retenida = g_retenida.get_future();
    const std::string label = unico("cierra");
    abrir(label, local(s, "/cierra.html"));
    // The handler must hold the reply before the window's end matters; if the call never came, get
    // below would block for good.
    ASSERT_EQ(retenida.wait_for(LIMITE), std::future_status::ready);
    // Settling earlier would test an ordinary reply. has_window turning false is the sign that the
    // window is gone.
    ASSERT_TRUE(esperar_condicion([&] { return !g_shell->has_window(label); }, LIMITE));

    auto r = retenida.get();
    r->resolve("1");
    // Gives up the test's reference as well, so the reply object is not kept alive by this test
    // while the next page runs.
    r.reset();
    // A second window proves that the loop and the bridge still work after the late reply.
    abrir(unico("otra"), local(s, "/otra.html"));
    EXPECT_EQ(s.resultado("otra"), Json::parse(R"({"clave":"otra","ok":true,"valor":null})"));
}

// Page scripts cannot replace the API or what it is built on.
TEST(Puente, LaApiNoSeReemplaza) {
    ServidorPrueba s;
    // Each attempt that throws is listed, in the order in which the object declares them. After
    // that the page replaces dispatchEvent and CustomEvent, and the last call must still get
    // through, so the API cannot depend on looking these up when it is called.
    s.pagina("/api.html", pagina_con(R"(
const original = window.__VANTOREL__;
const falsa = () => Promise.resolve('falsa');
// Strict: a refused write throws instead of passing in silence.
const intentos = (() => {
  'use strict';
  return {
    asignar: () => { window.__VANTOREL__ = {invoke: falsa}; },
    invoke: () => { window.__VANTOREL__.invoke = falsa; },
    facilidad: () => { window.__VANTOREL__.updater.check = falsa; },
    agregar: () => { window.__VANTOREL__.nuevo = 1; },
    borrar: () => { delete window.__VANTOREL__; },
    redefinir: () => { Object.defineProperty(window, '__VANTOREL__', {value: {invoke: falsa}}); },
  };
})();
const fallidos = Object.keys(intentos).filter(k => { try { intentos[k](); return false; } catch (_) { return true; } });
informar('intentos', {ok: true, valor: fallidos.join(',')});
informar('misma', {ok: true, valor: window.__VANTOREL__ === original && !('nuevo' in original)});
EventTarget.prototype.dispatchEvent = function () { return true; };
window.CustomEvent = function () {};
probar('llamada', () => window.__VANTOREL__.updater.check({}));
)"));
    abrir(unico("api"), local(s, "/api.html"));

    EXPECT_EQ(s.resultado("intentos"), Json::parse(R"({"clave":"intentos","ok":true,
        "valor":"asignar,invoke,facilidad,agregar,borrar,redefinir"})"));
    EXPECT_EQ(s.resultado("misma"), Json::parse(R"({"clave":"misma","ok":true,"valor":true})"));
    // null is the answer of atender's default branch. A call caught by the page's fake function
    // would have ended with 'falsa'.
    EXPECT_EQ(s.resultado("llamada"), Json::parse(R"({"clave":"llamada","ok":true,"valor":null})"));
    EXPECT_TRUE(g_llamadas.esperar("updater.check"));
}

// Each facility's helper is the command of that name with its arguments.
TEST(Puente, AyudasPorFacilidad) {
    // js is what follows "window.__VANTOREL__." in the page, and args is the complete argument
    // object the handler must receive.
    struct Caso {
        std::string js;
        std::string comando;
        Json args;
    };
    // In these braces a list of pairs that start with a string becomes an object and any other
    // list an array, so {"A", "B"} is an array of two strings. Empty braces would give null, which
    // is why commands without arguments use Json::object().
    const std::vector<Caso> casos{
        {"updater.check({timeout: 5})", "updater.check", {{"timeout", 5}}},
        {"updater.download(7)", "updater.download", {{"rid", 7}}},
        {"updater.install(7)", "updater.install", {{"rid", 7}}},
        {"updater.downloadAndInstall(7)", "updater.download_and_install", {{"rid", 7}}},
        {"dialog.open({multiple: true})", "dialog.open", {{"options", {{"multiple", true}}}}},
        {"opener.openUrl('https://ejemplo.org/')", "opener.open_url", {{"url", "https://ejemplo.org/"}}},
        {"opener.openPath('/tmp/a', 'xdg-open')", "opener.open_path", {{"path", "/tmp/a"}, {"with", "xdg-open"}}},
        {"opener.revealItemInDir('/tmp/a')", "opener.reveal_item_in_dir", {{"path", "/tmp/a"}}},
        {"globalShortcut.register('Ctrl+K')", "global_shortcut.register", {{"shortcuts", {"Ctrl+K"}}}},
        {"globalShortcut.unregister(['A', 'B'])", "global_shortcut.unregister", {{"shortcuts", {"A", "B"}}}},
        {"globalShortcut.unregisterAll()", "global_shortcut.unregister_all", Json::object()},
        {"globalShortcut.isRegistered('Ctrl+K')", "global_shortcut.is_registered", {{"shortcut", "Ctrl+K"}}},
        {"log.info('hola')", "log.log", {{"level", "info"}, {"message", "hola"}}},
        {"log.warn('ojo')", "log.log", {{"level", "warn"}, {"message", "ojo"}}},
        {"log.error('mal')", "log.log", {{"level", "error"}, {"message", "mal"}}},
        {"process.exit(2)", "process.exit", {{"code", 2}}},
        {"process.relaunch()", "process.restart", Json::object()},
        {"window.minimize()", "window.minimize", Json::object()},
        {"window.close()", "window.close", Json::object()},
        {"window.toggleMaximize()", "window.toggle_maximize", Json::object()},
        {"window.startDragging()", "window.start_dragging", Json::object()},
        {"window.setCursorGrab(true)", "window.set_cursor_grab", {{"grab", true}}},
        {"window.setCursorPosition(3, 4)", "window.set_cursor_position", {{"x", 3}, {"y", 4}}},
        {"event.emit('listo', {n: 1})", "event.emit", {{"event", "listo"}, {"payload", {{"n", 1}}}}},
        {"event.emitTo('main', 'listo', 2)", "event.emit_to", {{"target", "main"}, {"event", "listo"}, {"payload", 2}}},
    };
    ServidorPrueba s;
    std::string script;
    // The index serves as the key because helpers can share a command, as the three log levels do.
    // Case 0 is reported as '0'.
    for (std::size_t i = 0; i < casos.size(); ++i)
        script += "probar('" + std::to_string(i) + "', () => window.__VANTOREL__." + casos[i].js + ");\n";
    s.pagina("/ayudas.html", pagina_con(script));
    abrir(unico("ayudas"), local(s, "/ayudas.html"));

    for (std::size_t i = 0; i < casos.size(); ++i) {
        // Waiting for the page's report first is what allows vio to look at the record without
        // waiting.
        ASSERT_TRUE(s.resultado(std::to_string(i))) << casos[i].js;
        EXPECT_TRUE(g_llamadas.vio(casos[i].comando, casos[i].args)) << casos[i].js;
    }
}

// A function given for the download's messages travels as a channel the page
// opened, and what the launcher sends there reaches it.
TEST(Puente, DescargaConCanal) {
    ServidorPrueba s;
    // channel(5) must throw at once, before Promise.resolve is reached, so the page reports an
    // exception and not a rejected promise.
    s.pagina("/descarga.html", pagina_con(R"(
probar('descarga', () => window.__VANTOREL__.updater.downloadAndInstall(7, (m) => informar('progreso', {ok: true, valor: m})));
probar('sin_funcion', () => Promise.resolve(window.__VANTOREL__.channel(5)));
)"));
    const std::string label = unico("descarga");
    abrir(label, local(s, "/descarga.html"));

    std::optional<IpcCall> c;
    // Another test's page uses the same command, so the call is picked by this window's label;
    // waiting on the command name alone could return the other page's call.
    ASSERT_TRUE(esperar_condicion(
        [&] {
            for (auto& x : g_llamadas.de("updater.download_and_install"))
                if (x.label == label) c = x;
            return c.has_value();
        },
        LIMITE));
    auto args = Json::parse(c->args_json);
    EXPECT_EQ(args["rid"], 7);
    // The function itself cannot travel as JSON; the page must have replaced it with a channel
    // number. A missing key reads as null here and fails this check, before the conversion below
    // could throw.
    ASSERT_TRUE(args["onEvent"].is_number_unsigned()) << args;
    // The handler has already answered the command with null at this point, so the channel has to
    // stay usable after the reply.
    auto r = g_shell->send_to_channel(label, args["onEvent"].get<std::uint64_t>(), R"({"event":"Started"})");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(s.resultado("progreso"), Json::parse(R"({"clave":"progreso","ok":true,"valor":{"event":"Started"}})"));
    EXPECT_EQ(s.resultado("sin_funcion"),
              Json::parse(R"({"clave":"sin_funcion","ok":false,"excepcion":"TypeError"})"));
}

// Windows of one process group share a web process, and each still calls as
// itself: every view keeps its own content manager.
TEST(Puente, UnGrupoUnProcesoYCadaVentanaSuPuente) {
    ServidorPrueba s;
    for (const char* nombre : {"uno", "dos", "tres"})
        s.pagina(std::string("/grupo-") + nombre + ".html",
                 pagina_con(std::string("probar('grupo_") + nombre +
                            "', () => window.__VANTOREL__.invoke('prueba.grupo', {pagina: '" + nombre + "'}));"));
    // Windows left by earlier tests may still have web processes, so the check is made on the ones
    // that appear after this point.
    const auto antes = procesos_web();
    const std::string grupo = unico("grupo");
    std::map<std::string, std::string> etiquetas;
    for (const char* nombre : {"uno", "dos", "tres"}) {
        WindowOptions o;
        // Stores the label under the page's name as well, to match each call with its window
        // later.
        o.label = etiquetas[nombre] = unico(std::string("grupo-") + nombre);
        o.title = o.label;
        o.url = local(s, std::string("/grupo-") + nombre + ".html");
        o.visible = false;
        o.focused = false;
        // The same fresh name for the three windows; a fixed one could place them in a group that
        // already has a process.
        o.web_process_group = grupo;
        auto r = g_shell->create_window(o);
        ASSERT_TRUE(r) << r.error();
    }
    for (const auto& [nombre, etiqueta] : etiquetas) {
        EXPECT_EQ(s.resultado("grupo_" + nombre),
                  Json::parse(R"({"clave":"grupo_)" + nombre + R"(","ok":true,"valor":null})"));
        EXPECT_TRUE(g_llamadas.esperar_cantidad("prueba.grupo", 3));
        // Without this flag the loop would pass when no call came from that page at all.
        bool vista = false;
        for (auto& c : g_llamadas.de("prueba.grupo"))
            if (Json::parse(c.args_json)["pagina"] == nombre) {
                EXPECT_EQ(c.label, etiqueta);
                vista = true;
            }
        EXPECT_TRUE(vista) << nombre;
    }
    std::set<pid_t> nuevos;
    // Listed after the three pages have reported, so the processes that ran them have already
    // started.
    for (pid_t p : procesos_web())
        if (!antes.count(p)) nuevos.insert(p);
    EXPECT_EQ(nuevos.size(), 1u) << "tres ventanas de un grupo, un proceso web";
}

// The embedded page on the application's own scheme calls as its own origin.
TEST(Puente, PaginaPropiaMarcaSuOrigen) {
    // Serves no page here; it just collects the result. The page lives on another origin, so
    // probar gets the full report address as its third argument.
    ServidorPrueba s;
    const std::string html = "<!doctype html><meta charset=\"utf-8\"><script>" + AYUDA_JS +
                             "probar('propia', () => window.__VANTOREL__.invoke('prueba.propia', {}), '" +
                             ip(s, "/resultado") + "');</script>";
    GZlibCompressor* z = g_zlib_compressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP, 9);
    // The extra 1024 bytes leave room for the gzip header and trailer and for input that hardly
    // shrinks, so one call with the whole input can finish the stream.
    std::vector<std::uint8_t> gz(html.size() + 1024);
    gsize leidos = 0, escritos = 0;
    g_converter_convert(G_CONVERTER(z), html.data(), html.size(), gz.data(), gz.size(), G_CONVERTER_INPUT_AT_END,
                        &leidos, &escritos, nullptr);
    g_object_unref(z);
    // Cuts the buffer to the bytes really written; the unused zeros would otherwise follow the
    // compressed page.
    gz.resize(escritos);
    // The page has to be in place before a window asks for its address.
    g_shell->set_embedded_page(EmbeddedPage{"/index.html", "text/html", gz});
    abrir(unico("propia"), std::string(linux_backend::ORIGEN_PROPIO) + "/index.html");

    auto c = g_llamadas.esperar("prueba.propia");
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->own_origin);
    EXPECT_EQ(c->page_url, "vantorel://localhost/index.html");
    EXPECT_EQ(c->scheme, "vantorel");
    EXPECT_EQ(c->host, "localhost");
    // The address names no port, and none is filled in for this scheme.
    EXPECT_EQ(c->port, std::nullopt);
    EXPECT_EQ(c->path, "/index.html");
    EXPECT_EQ(s.resultado("propia"), Json::parse(R"({"clave":"propia","ok":true,"valor":null})"));
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    g_shell = linux_backend::crear_shell();
    // Set before the loop starts, so no page can call while there is no handler.
    g_shell->set_ipc_handler(&atender);

    // Stays 1 unless the tests run to their end, so a start that fails is never taken for success.
    int codigo = 1;
    std::thread pruebas;
    auto r = g_shell->run([&]() -> Resultado<void> {
        g_hilo_ui = std::this_thread::get_id();
        // The tests block while they wait for windows and calls, which need the loop to keep
        // turning. Run on this thread they would stop the very loop they wait for.
        pruebas = std::thread([&] {
            codigo = RUN_ALL_TESTS();
            // Ends the loop from the test thread, which lets run return on the main thread.
            g_shell->exit(0);
        });
        return {};
    });
    if (!r) std::fprintf(stderr, "el bucle no arrancó: %s\n", r.error().c_str());
    // The thread exists only if the callback ran. The join also makes the write to codigo visible
    // here before it is returned.
    if (pruebas.joinable()) pruebas.join();
    for (auto& t : g_llamadas.tardias) t.join();
    return r ? codigo : 1;
}
