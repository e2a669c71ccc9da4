// The windows' web views and the page bridge of the real Vantorel.exe under
// Wine, through the fake web engine: what the launcher asks of the engine for
// each window, and who may call what, played as each page's messages from its
// own address. The table of calls is the Linux suite's.
#include "config/config.hpp"
#include "support/e2e/casos_puente.hpp"
#include "support/e2e_windows.hpp"

#include <psapi.h>

#include <algorithm>
#include <map>
#include <set>

using namespace vantorel;
using namespace vantorel::e2e_windows;
using vantorel::e2e::Caso;
using Json = nlohmann::json;
namespace casos = vantorel::e2e;

namespace {

std::string sin_consulta(const std::string& direccion) { return direccion.substr(0, direccion.find('?')); }

std::string base64_a_texto(const std::string& b64) {
    static const std::string alfabeto = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string r;
    unsigned v = 0;
    int bits = 0;
    for (char c : b64) {
        auto i = alfabeto.find(c);
        if (i == std::string::npos) continue;
        v = (v << 6) | static_cast<unsigned>(i);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            r.push_back(static_cast<char>((v >> bits) & 0xff));
        }
    }
    return r;
}

// The pages of the launcher's windows, played through the fake engine's channel.
class Paginas {
public:
    explicit Paginas(prueba::ClienteMotorFalso& m) : m_(m) {}

    Json vistas() { return m_.estado()["vistas"]; }

    // The view showing `pagina` (its address without the query), once it
    // committed there. Kept: a view keeps its page until the test moves it.
    std::optional<Json> vista(const std::string& pagina) {
        if (auto it = vistas_.find(sin_consulta(pagina)); it != vistas_.end()) return it->second;
        std::optional<Json> r;
        esperar([&] {
            for (const auto& v : vistas())
                if (!v.value("cerrada", false) && sin_consulta(v.value("fuente", "")) == sin_consulta(pagina)) {
                    r = v;
                    return true;
                }
            return false;
        });
        if (r) vistas_[sin_consulta(pagina)] = {{"id", (*r)["id"]}, {"fuente", (*r)["fuente"]}};
        return r;
    }

    // One call as the page's relay posts it, and its end as the page sees it:
    // {"ok": true, "valor": ...} or {"ok": false, "error": "..."}.
    Json llamar(const std::string& pagina, const std::string& cmd, const Json& args, std::string origen = "") {
        auto v = vista(pagina);
        if (!v) return {{"ok", false}, {"error", "(ninguna vista en " + pagina + ")"}};
        const int id = (*v)["id"];
        if (origen.empty()) origen = (*v)["fuente"];
        const int numero = ++ultimo_;
        Json mensaje = {{"vantorel_id", numero}, {"cmd", cmd}, {"args", args}};
        auto p = m_.publicar_json(id, origen, "principal", mensaje.dump());
        if (!p.value("ok", false)) return {{"ok", false}, {"error", "(no se publicó: " + p.dump() + ")"}};
        return respuesta(id, numero);
    }

    // The launcher's answer to call `numero` of view `id`; what comes before it is passed over.
    Json respuesta(int id, int numero) {
        const auto fin = Reloj::now() + PLAZO;
        while (Reloj::now() < fin) {
            auto r = m_.esperar_mensajes(id, leidos_[id], 10000);
            for (const auto& m : r.value("mensajes", Json::array())) {
                leidos_[id] = m["indice"].get<std::size_t>() + 1;
                auto j = Json::parse(m.value("contenido", ""), nullptr, false);
                if (!j.is_object() || j.value("vantorel_respuesta", -1) != numero) continue;
                if (!j.value("ok", false)) return {{"ok", false}, {"error", j.value("error", "")}};
                auto texto = j["json"];
                return {{"ok", true}, {"valor", texto.is_string() ? Json::parse(texto.get<std::string>()) : Json()}};
            }
        }
        return {{"ok", false}, {"error", "(sin respuesta)"}};
    }

    void comprobar(const std::vector<Caso>& lista) {
        for (const auto& c : lista) casos::comprobar(c, llamar(c.pagina, c.cmd, c.args));
    }

    std::set<std::string> etiquetas() {
        auto r = llamar(casos::PAGINA_PRINCIPAL, "window.get_all", Json::object());
        if (!r.value("ok", false)) return {"(sin respuesta)"};
        return r["valor"].get<std::set<std::string>>();
    }

    prueba::ClienteMotorFalso& motor() { return m_; }

private:
    prueba::ClienteMotorFalso& m_;
    int ultimo_ = 0;
    std::map<int, std::size_t> leidos_;
    std::map<std::string, Json> vistas_;
};

std::optional<std::string> pase_nuevo() {
    auto r = pedir_http("POST", 3211, "/api/pase");
    auto j = Json::parse(r.cuerpo, nullptr, false);
    if (r.estado != 200 || !j.is_object() || !j.contains("pase")) return std::nullopt;
    return j["pase"].get<std::string>();
}

const std::set<std::string> VENTANAS_FIJAS{"main", "tts-motor", "sonidos-motor"};

class PuenteWindows : public LanzadorWindows {};

}  // namespace

// What the launcher asks of the engine for its three windows, and who may
// call what: the main page its five commands, the engine pages nothing, a
// frame or a document of another origin nothing, the login page from
// 127.0.0.1 nothing. The own origin is answered by the launcher itself.
TEST_F(PuenteWindows, CadaVentanaSoloLoSuyo) {
    auto p = arrancar();
    ASSERT_NE(p, nullptr);
    Paginas paginas(motor());
    for (const auto& pagina : {casos::PAGINA_PRINCIPAL, casos::PAGINA_TTS, casos::PAGINA_SONIDOS})
        ASSERT_TRUE(paginas.vista(pagina)) << pagina << " no cargó\n" << motor().estado().dump(1);

    // One environment, made with the browser arguments unchanged and the data under the user's folder.
    auto estado = motor().estado();
    ASSERT_EQ(estado["entornos"].size(), 1u) << estado.dump(1);
    const auto& entorno = estado["entornos"][0];
    EXPECT_EQ(entorno["punto_de_entrada"], "runtime");
    EXPECT_EQ(entorno["argumentos"], std::string(config::ARGUMENTOS_NAVEGADOR));
    EXPECT_NE(entorno["argumentos"].get<std::string>().find("--autoplay-policy=no-user-gesture-required"),
              std::string::npos);
    EXPECT_FALSE(entorno["version_objetivo"].is_null());
    const std::string datos = entorno["carpeta_datos"];
    EXPECT_TRUE(datos.ends_with("dev.quillora.tolvexar\\EBWebView")) << datos;

    // Each view: the bridge's relay, then its API, before the first page; the
    // own origin taken by the launcher; main's view fills its window.
    for (const auto& [pagina, titulo, visible] :
         std::vector<std::tuple<std::string, std::string, bool>>{{casos::PAGINA_PRINCIPAL, "Vantorel", true},
                                                                 {casos::PAGINA_TTS, "Vantorel TTS", false},
                                                                 {casos::PAGINA_SONIDOS, "Vantorel Sonidos", false}}) {
        SCOPED_TRACE(pagina);
        auto v = motor().estado()["vistas"][(*paginas.vista(pagina))["id"].get<int>() - 1];
        EXPECT_EQ(v["titulo_padre"], titulo);
        EXPECT_EQ(v["navegaciones"][0]["uri"], pagina);
        ASSERT_GE(v["scripts_agregados"].size(), 2u);
        EXPECT_NE(v["scripts_agregados"][0]["texto"].get<std::string>().find("vantorel_respuesta"), std::string::npos);
        EXPECT_NE(v["scripts_agregados"][1]["texto"].get<std::string>().find("__VANTOREL__"), std::string::npos);
        EXPECT_EQ(v["filtros"][0]["uri"], "https://vantorel.localhost/*");
        EXPECT_TRUE(v["visible"].get<bool>());
        HWND padre = reinterpret_cast<HWND>(v["ventana_padre"].get<std::uintptr_t>());
        EXPECT_EQ(::IsWindowVisible(padre) != FALSE, visible);
        EXPECT_EQ((::GetWindowLongPtrW(padre, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) != 0, !visible);
        RECT cliente{};
        ::GetClientRect(padre, &cliente);
        EXPECT_EQ(v["limites"]["derecha"], cliente.right);
        EXPECT_EQ(v["limites"]["abajo"], cliente.bottom);
    }

    auto pase = pase_nuevo();
    ASSERT_TRUE(pase);
    ASSERT_NO_FATAL_FAILURE(paginas.comprobar(casos::casos_cada_ventana(*pase)));

    // A frame of another origin inside the main page: its messages never reach
    // the launcher; a top-level message that names another document is refused.
    const int principal = (*paginas.vista(casos::PAGINA_PRINCIPAL))["id"];
    const Json llamada = {{"vantorel_id", 9999}, {"cmd", "estado_actualizacion"}, {"args", Json::object()}};
    auto marco = motor().publicar_json(principal, casos::PAGINA_MARCO, "iframe", llamada.dump());
    EXPECT_FALSE(marco.value("entregado", true)) << marco.dump();
    auto ajena = paginas.llamar(casos::PAGINA_PRINCIPAL, "estado_actualizacion", Json::object(), casos::PAGINA_MARCO);
    EXPECT_FALSE(ajena.value("ok", true));
    EXPECT_EQ(ajena.value("error", ""), "La llamada vino de " + casos::PAGINA_MARCO +
                                            ", que no es la página de la ventana.");
    // The valid pass token offered above opened nothing.
    EXPECT_EQ(paginas.etiquetas(), VENTANAS_FIJAS);

    // The own origin: the embedded page at its root and its path, nothing else.
    for (const auto& [uri, estado_http] : std::vector<std::pair<std::string, int>>{
             {"https://vantorel.localhost/", 200},
             {"https://vantorel.localhost/index.html", 200},
             {"https://vantorel.localhost/otra.js", 404}}) {
        auto r = motor().pedir_recurso(principal, uri, 1);
        ASSERT_TRUE(r.value("ok", false)) << r.dump();
        ASSERT_TRUE(r["recurso"].is_object()) << uri;
        const auto& respuesta = r["recurso"]["respuesta"];
        ASSERT_TRUE(respuesta.is_object()) << uri;
        EXPECT_EQ(respuesta["estado"], estado_http) << uri;
        if (estado_http == 200) {
            EXPECT_NE(respuesta["cabeceras"].get<std::string>().find("Content-Type: text/html"), std::string::npos);
            EXPECT_NE(base64_a_texto(respuesta["contenido_base64"]).find("Iniciando Vantorel"), std::string::npos);
        }
    }

    // The same page from 127.0.0.1: the host does not match.
    auto nav = motor().navegar(principal, casos::PAGINA_PRINCIPAL_IP);
    ASSERT_TRUE(nav.value("ok", false)) << nav.dump();
    ASSERT_NO_FATAL_FAILURE(paginas.comprobar(casos::casos_principal_por_ip(*pase)));

    cerrar_en_orden(*p);
}

// A game opens in a window of its own; a malformed request opens nothing; the
// game's page may hold the cursor and nothing more, and opens no popup;
// closing it leaves the launcher and its services alone.
TEST_F(PuenteWindows, UnJuegoPorVentana) {
    auto p = arrancar();
    ASSERT_NE(p, nullptr);
    Paginas paginas(motor());
    ASSERT_TRUE(paginas.vista(casos::PAGINA_PRINCIPAL));
    auto pase = pase_nuevo();
    ASSERT_TRUE(pase);
    ASSERT_NO_FATAL_FAILURE(paginas.comprobar(casos::casos_pases_malformados(*pase)));
    EXPECT_EQ(paginas.etiquetas(), VENTANAS_FIJAS);

    ASSERT_NO_FATAL_FAILURE(paginas.comprobar({{casos::PAGINA_PRINCIPAL, "abrir_juego_arcade",
                                                casos::abrir("lluvia_de_cajas", *pase), casos::resuelve(nullptr)}}));
    auto juego = paginas.vista(casos::PAGINA_CAJAS);
    ASSERT_TRUE(juego) << motor().estado().dump(1);
    auto vj = motor().estado()["vistas"][(*juego)["id"].get<int>() - 1];
    EXPECT_EQ(vj["fuente"], casos::PAGINA_CAJAS + "?pase=" + *pase);
    EXPECT_EQ(vj["titulo_padre"], casos::TITULO_CAJAS);
    HWND ventana = reinterpret_cast<HWND>(vj["ventana_padre"].get<std::uintptr_t>());
    EXPECT_TRUE(esperar([&] { return ::IsWindowVisible(ventana) != FALSE; }));

    auto otro = pase_nuevo();
    ASSERT_TRUE(otro);
    ASSERT_NO_FATAL_FAILURE(paginas.comprobar(
        {{casos::PAGINA_CAJAS, "window.set_cursor_grab", {{"grab", true}}, casos::resuelve(nullptr)}}));
    // Confined to the game's client area, as much of it as is on the screen.
    RECT recorte{}, cliente{}, pantalla{}, esperado{};
    ::GetClipCursor(&recorte);
    ::GetClientRect(ventana, &cliente);
    ::MapWindowPoints(ventana, nullptr, reinterpret_cast<POINT*>(&cliente), 2);
    pantalla = {::GetSystemMetrics(SM_XVIRTUALSCREEN), ::GetSystemMetrics(SM_YVIRTUALSCREEN),
                ::GetSystemMetrics(SM_XVIRTUALSCREEN) + ::GetSystemMetrics(SM_CXVIRTUALSCREEN),
                ::GetSystemMetrics(SM_YVIRTUALSCREEN) + ::GetSystemMetrics(SM_CYVIRTUALSCREEN)};
    ::IntersectRect(&esperado, &cliente, &pantalla);
    EXPECT_TRUE(::EqualRect(&recorte, &esperado)) << "el puntero no quedó en la ventana del juego";
    ASSERT_NO_FATAL_FAILURE(paginas.comprobar(casos::casos_ventana_de_juego(*otro)));

    // A popup asked for by a page opens nothing, here as on Linux.
    auto emergente = motor().ventana_nueva((*juego)["id"], "https://evil.example/");
    ASSERT_TRUE(emergente.value("ok", false)) << emergente.dump();
    EXPECT_TRUE(emergente["ventana"]["manejada"].get<bool>());
    EXPECT_FALSE(emergente["ventana"]["emergente_abierta"].get<bool>());

    // Closed by its page (window.close()), like the close button: only that window goes.
    ASSERT_TRUE(motor().cerrar_pagina((*juego)["id"]).value("ok", false));
    EXPECT_TRUE(esperar([&] { return !::IsWindow(ventana); }));
    EXPECT_EQ(paginas.etiquetas(), VENTANAS_FIJAS);
    EXPECT_EQ(procesos_llamados(L"node.exe").size(), 3u);
    cerrar_en_orden(*p);
}

// The pages' own facilities through the bridge, run by the core and drawn by
// the Windows shell: a picture, a tray icon, a pop-up of the page's menu on
// the screen, the file dialog (cancelled), and the opener's refusals.
TEST_F(PuenteWindows, LoNativoDeLasPaginas) {
    auto p = arrancar();
    ASSERT_NE(p, nullptr);
    Paginas paginas(motor());
    const std::string& principal = casos::PAGINA_PRINCIPAL;
    ASSERT_TRUE(paginas.vista(principal));
    const DWORD pid = p->pi.dwProcessId;

    auto imagen = paginas.llamar(principal, "image.new",
                                 {{"rgba", std::vector<int>(2 * 3 * 4, 200)}, {"width", 2}, {"height", 3}});
    ASSERT_TRUE(imagen.value("ok", false)) << imagen.dump();
    const Json rid = imagen["valor"];
    const std::string programa = "C:\\windows\\system32\\notepad.exe";
    ASSERT_NO_FATAL_FAILURE(paginas.comprobar({
        {principal, "image.size", {{"rid", rid}}, casos::resuelve({{"width", 2}, {"height", 3}})},
        {principal, "image.from_bytes", {{"bytes", Json::array({1, 2, 3})}}, casos::rechazo_propio()},
        {principal, "opener.open_path", {{"path", "relativa.txt"}},
         casos::rechaza("La ruta «relativa.txt» tiene que ser absoluta.")},
        {principal, "opener.open_path", {{"path", programa}},
         casos::rechaza("«" + programa + "» es un programa: desde una página no se ejecuta.")},
    }));

    auto bandeja = paginas.llamar(principal, "tray.new", {{"id", "prueba"}, {"icon", rid}, {"tooltip", "Hola"}});
    ASSERT_TRUE(bandeja.value("ok", false)) << bandeja.dump();
    EXPECT_EQ(bandeja["valor"]["id"], "prueba");
    ASSERT_NO_FATAL_FAILURE(paginas.comprobar({
        {principal, "tray.get_by_id", {{"id", "prueba"}}, casos::resuelve(bandeja["valor"])},
        {principal, "tray.set_tooltip", {{"rid", bandeja["valor"]["rid"]}, {"tooltip", "Chau"}}, casos::resuelve(nullptr)},
        {principal, "tray.remove_by_id", {{"id", "prueba"}}, casos::resuelve(true)},
        {principal, "tray.get_by_id", {{"id", "prueba"}}, casos::resuelve(nullptr)},
    }));

    // The page's menu as a pop-up over main, owned by the launcher, while its
    // call has already answered; Escape takes it away.
    auto menu = paginas.llamar(principal, "menu.new",
                               {{"items", Json::array({{{"id", "uno"}, {"text", "Uno"}}, {{"id", "dos"}, {"text", "Dos"}}})}});
    ASSERT_TRUE(menu.value("ok", false)) << menu.dump();
    ASSERT_NO_FATAL_FAILURE(paginas.comprobar(
        {{principal, "menu.popup", {{"rid", menu["valor"]["rid"]}, {"at", {{"x", 20}, {"y", 20}}}}, casos::resuelve(nullptr)}}));
    HWND emergente = nullptr;
    ASSERT_TRUE(esperar([&] { return (emergente = ventana_de(pid, L"#32768")) && ::IsWindowVisible(emergente); }));
    ::PostMessageW(emergente, WM_KEYDOWN, VK_ESCAPE, 1);
    EXPECT_TRUE(esperar([&] { HWND h = ventana_de(pid, L"#32768"); return !h || !::IsWindowVisible(h); }));

    // The dialog answers only when the user does: cancelled, the page gets null.
    const int vista_principal = (*paginas.vista(principal))["id"];
    const int numero = 777001;
    const Json pedido = {{"vantorel_id", numero},
                         {"cmd", "dialog.open"},
                         {"args", {{"options", {{"title", "Elegí un archivo"}}}}}};
    ASSERT_TRUE(motor().publicar_json(vista_principal, principal, "principal", pedido.dump()).value("ok", false));
    HWND dialogo = nullptr;
    ASSERT_TRUE(esperar([&] { return (dialogo = ventana_de(pid, L"#32770", L"Elegí un archivo")) != nullptr; }));
    ::PostMessageW(dialogo, WM_COMMAND, IDCANCEL, 0);
    auto cancelado = paginas.respuesta(vista_principal, numero);
    ASSERT_TRUE(cancelado.value("ok", false)) << cancelado.dump();
    EXPECT_TRUE(cancelado["valor"].is_null());

    cerrar_en_orden(*p);
}

// What a page may throw at the bridge, and the engine's own failures: the
// launcher answers or ignores, and keeps going. Also the figures: a call's
// round trip and the launcher's memory with its windows open.
TEST_F(PuenteWindows, MensajesMalosYFallosDelMotor) {
    auto p = arrancar();
    ASSERT_NE(p, nullptr);
    Paginas paginas(motor());
    auto v = paginas.vista(casos::PAGINA_PRINCIPAL);
    ASSERT_TRUE(v);
    const int principal = (*v)["id"];
    const Json nada = Json::object();
    auto sigue_respondiendo = [&] {
        auto r = paginas.llamar(casos::PAGINA_PRINCIPAL, "estado_actualizacion", nada);
        return r.value("ok", false);
    };

    // Not JSON, not an object, no number: nothing to answer, nothing broken.
    EXPECT_TRUE(motor().publicar_texto(principal, casos::PAGINA_PRINCIPAL, "principal", "hola").value("ok", false));
    EXPECT_TRUE(motor().publicar_json(principal, casos::PAGINA_PRINCIPAL, "principal", "[1,2]").value("ok", false));
    EXPECT_TRUE(motor().publicar_json(principal, casos::PAGINA_PRINCIPAL, "principal", R"({"cmd":"x"})").value("ok", false));
    EXPECT_TRUE(sigue_respondiendo());

    // A message of 10 MB is answered like any other.
    auto grande = paginas.llamar(casos::PAGINA_PRINCIPAL, "estado_actualizacion",
                                 {{"relleno", std::string(10 * 1024 * 1024, 'x')}});
    EXPECT_NE(grande.value("error", ""), "(sin respuesta)") << grande.dump().substr(0, 300);

    // 10,000 calls in a burst: each one answered once.
    constexpr int RAFAGA = 10000;
    const auto desde = motor().estado()["vistas"][principal - 1]["mensajes_a_pagina"].size();
    for (int i = 0; i < RAFAGA; ++i) {
        Json m = {{"vantorel_id", 100000 + i}, {"cmd", "progreso_descarga"}, {"args", nada}};
        ASSERT_TRUE(motor().publicar_json(principal, casos::PAGINA_PRINCIPAL, "principal", m.dump()).value("ok", false));
    }
    std::set<int> respondidas;
    std::size_t leido = desde;
    const auto fin = Reloj::now() + PLAZO;
    while (respondidas.size() < RAFAGA && Reloj::now() < fin) {
        auto r = motor().esperar_mensajes(principal, leido, 10000);
        for (const auto& m : r.value("mensajes", Json::array())) {
            leido = m["indice"].get<std::size_t>() + 1;
            auto j = Json::parse(m.value("contenido", ""), nullptr, false);
            const int n = j.is_object() ? j.value("vantorel_respuesta", -1) : -1;
            if (n >= 100000) {
                EXPECT_TRUE(respondidas.insert(n).second) << "respondida dos veces: " << n;
                EXPECT_TRUE(j.value("ok", false)) << j.dump();
            }
        }
    }
    EXPECT_EQ(respondidas.size(), static_cast<std::size_t>(RAFAGA));

    // The figure: one call's round trip, median of 1,000.
    std::vector<double> tiempos;
    for (int i = 0; i < 1000; ++i) {
        const auto t0 = Reloj::now();
        auto r = paginas.llamar(casos::PAGINA_PRINCIPAL, "progreso_descarga", nada);
        tiempos.push_back(std::chrono::duration<double, std::micro>(Reloj::now() - t0).count());
        ASSERT_TRUE(r.value("ok", false)) << r.dump();
    }
    std::nth_element(tiempos.begin(), tiempos.begin() + 500, tiempos.end());
    std::printf("llamada → respuesta, mediana de 1000: %.0f µs\n", tiempos[500]);
    PROCESS_MEMORY_COUNTERS memoria{};
    if (::GetProcessMemoryInfo(p->pi.hProcess, &memoria, sizeof memoria))
        std::printf("memoria residente del launcher con sus ventanas: %.1f MiB\n",
                    static_cast<double>(memoria.WorkingSetSize) / (1024.0 * 1024.0));

    // The page's process died: logged, and the page loaded again in the same view.
    const auto cargas = motor().estado()["vistas"][principal - 1]["navegaciones"].size();
    ASSERT_TRUE(motor().fallar_proceso(principal, 1).value("ok", false));
    EXPECT_TRUE(esperar([] { return en_log("el proceso web de la ventana \"main\" terminó (se cayó)"); }))
        << leer(archivo_log());
    EXPECT_TRUE(esperar([&] {
        auto n = motor().estado()["vistas"][principal - 1]["navegaciones"];
        return n.size() > cargas && n.back()["uri"] == casos::PAGINA_PRINCIPAL && n.back()["completada"] == true;
    })) << motor().estado()["vistas"][principal - 1].dump(1);
    EXPECT_TRUE(sigue_respondiendo());

    // The whole engine went: the window gets a new view on its page.
    const int tts = (*paginas.vista(casos::PAGINA_TTS))["id"];
    const auto antes = motor().estado()["vistas"].size();
    ASSERT_TRUE(motor().fallar_proceso(tts, 0).value("ok", false));
    EXPECT_TRUE(esperar([&] {
        auto vs = motor().estado()["vistas"];
        return vs.size() > antes && vs.back()["titulo_padre"] == "Vantorel TTS" &&
               vs.back()["fuente"] == casos::PAGINA_TTS;
    })) << motor().estado().dump(1);
    EXPECT_FALSE(p->esperar_fin(std::chrono::seconds(0)).has_value()) << "el launcher terminó";
    cerrar_en_orden(*p);
}

// Without any engine: said in a message box and in the log, status 101, and
// nothing started.
TEST_F(PuenteWindows, SinMotorWebLoDiceYTermina) {
    prueba::desinstalar_runtime();
    auto p = lanzar();
    ASSERT_NE(p, nullptr);
    // Another process's controls: their text through the message, which the
    // system carries across; read until the box has filled them in.
    auto texto_de = [](HWND caja) {
        std::wstring texto;
        ::EnumChildWindows(
            caja,
            [](HWND h, LPARAM l) -> BOOL {
                wchar_t t[1024] = L"";
                DWORD_PTR n = 0;
                ::SendMessageTimeoutW(h, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(t), SMTO_ABORTIFHUNG, 5000, &n);
                reinterpret_cast<std::wstring*>(l)->append(t).append(L"\n");
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&texto));
        return texto;
    };
    HWND caja = nullptr;
    std::wstring texto;
    EXPECT_TRUE(esperar([&] {
        caja = ventana_de(p->pi.dwProcessId, L"#32770");
        texto = caja ? texto_de(caja) : L"";
        return texto.find(L"WebView2") != std::wstring::npos;
    })) << leer(archivo_log());
    ASSERT_NE(caja, nullptr);
    EXPECT_NE(texto.find(L"WebView2"), std::wstring::npos) << windows_backend::utf8(texto);
    EXPECT_NE(texto.find(L"Instalá el runtime"), std::wstring::npos);
    ::PostMessageW(caja, WM_COMMAND, IDOK, 0);
    auto codigo = p->esperar_fin(PLAZO);
    ASSERT_TRUE(codigo.has_value());
    EXPECT_EQ(*codigo, 101u);
    const auto log = leer(archivo_log());
    EXPECT_NE(log.find("Vantorel necesita el motor web WebView2 y no lo encontró"), std::string::npos) << log;
    EXPECT_NE(log.find("error while running the application:"), std::string::npos) << log;
    EXPECT_EQ(log.find("escuchando en"), std::string::npos) << log;
    EXPECT_TRUE(procesos_llamados(L"node.exe").empty());
}

// The loader beside the program is taken before any runtime; an engine that
// cannot make its environment leaves the windows blank, and the launcher
// still quits in order.
TEST_F(PuenteWindows, CargadorJuntoAlProgramaYEntornoQueFalla) {
    const fs::path carpeta = fs::temp_directory_path() / L"vantorel-con-cargador";
    std::error_code ec;
    fs::remove_all(carpeta, ec);
    fs::create_directories(carpeta);
    for (const auto& e : fs::directory_iterator(carpeta_propia())) {
        const auto nombre = e.path().filename().wstring();
        if (nombre == L"Vantorel.exe" || nombre == L"node.exe" || nombre.ends_with(L".js") || nombre == L"comun" ||
            nombre == L"web")
            fs::copy(e.path(), carpeta / nombre, fs::copy_options::recursive);
    }
    ASSERT_TRUE(prueba::instalar_como_cargador(carpeta));
    auto p = lanzar({}, carpeta);
    ASSERT_NE(p, nullptr);
    Paginas paginas(motor());
    ASSERT_TRUE(paginas.vista(casos::PAGINA_PRINCIPAL)) << leer(archivo_log());
    EXPECT_EQ(motor().estado()["entornos"][0]["punto_de_entrada"], "cargador");
    EXPECT_TRUE(paginas.llamar(casos::PAGINA_PRINCIPAL, "estado_actualizacion", Json::object()).value("ok", false));
    cerrar_en_orden(*p);

    otro_canal();
    fs::remove(archivo_log(), ec);
    auto q = arrancar({L"VANTOREL_MOTOR_FALSO_FALLA=entorno"});
    ASSERT_NE(q, nullptr);
    EXPECT_TRUE(esperar([] { return en_log("el motor web no pudo crear su entorno"); })) << leer(archivo_log());
    cerrar_en_orden(*q);
}

// The smoke test a real machine runs: main's page calls estado_actualizacion
// through the bridge, and the program ends with the outcome. Here the page
// is played: the script the launcher runs in it, then what it would post.
TEST_F(PuenteWindows, PruebaDeHumo) {
    auto p = arrancar({L"VANTOREL_PRUEBA_HUMO=1"});
    ASSERT_NE(p, nullptr);
    Paginas paginas(motor());
    auto v = paginas.vista(casos::PAGINA_PRINCIPAL);
    ASSERT_TRUE(v);
    const int principal = (*v)["id"];
    ASSERT_TRUE(esperar([&] {
        const auto estado = motor().estado();
        for (const auto& s : estado["vistas"][principal - 1]["scripts_ejecutados"])
            if (s.get<std::string>().find("vantorel_humo") != std::string::npos) return true;
        return false;
    })) << motor().estado()["vistas"][principal - 1].dump(1);
    auto r = paginas.llamar(casos::PAGINA_PRINCIPAL, "estado_actualizacion", Json::object());
    ASSERT_TRUE(r.value("ok", false)) << r.dump();
    Json fin = {{"vantorel_humo", {{"ok", true}, {"valor", r["valor"]}}}};
    motor().publicar_json(principal, casos::PAGINA_PRINCIPAL, "principal", fin.dump());
    auto codigo = p->esperar_fin(PLAZO);
    ASSERT_TRUE(codigo.has_value());
    EXPECT_EQ(*codigo, 0u);
    EXPECT_TRUE(en_log("Prueba de humo: estado_actualizacion respondió null")) << leer(archivo_log());
    EXPECT_TRUE(esperar([] { return procesos_llamados(L"node.exe").empty(); }, std::chrono::seconds(30)));
}
