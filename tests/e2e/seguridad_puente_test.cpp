// Who may call what through the page bridge, end to end: the real launcher,
// its real services and real web views under Xvfb, with probe pages in its
// windows reporting each call's outcome as the page saw it.
#include "support/e2e/escenario.hpp"
#include "support/e2e/sondas.hpp"

#include <set>

using namespace vantorel::e2e;

namespace {

// Each page makes its calls in table order, in one order per page.
void comprobar(Sondas& s, const std::vector<Caso>& casos) {
    std::vector<std::string> paginas;
    for (const auto& c : casos)
        if (std::find(paginas.begin(), paginas.end(), c.pagina) == paginas.end()) paginas.push_back(c.pagina);
    for (const auto& p : paginas) {
        std::vector<const Caso*> suyos;
        Json llamadas = Json::array();
        for (const auto& c : casos)
            if (c.pagina == p) {
                suyos.push_back(&c);
                llamadas.push_back({{"cmd", c.cmd}, {"args", c.args}});
            }
        auto informe = s.llamar(p, llamadas);
        ASSERT_TRUE(informe) << p << " no informó sus llamadas";
        const Json& r = (*informe)["resultados"];
        ASSERT_EQ(r.size(), suyos.size()) << r.dump();
        for (std::size_t i = 0; i < suyos.size(); ++i) comprobar(*suyos[i], r[i]);
    }
}

// The labels of every window the launcher has, as the main window's page
// learns them: what opened and what did not, whatever X shows yet.
std::set<std::string> etiquetas(Sondas& s) {
    auto informe = s.llamar(PAGINA_PRINCIPAL, Json::array({{{"cmd", "window.get_all"}, {"args", Json::object()}}}));
    if (!informe || !(*informe)["resultados"][0].value("ok", false)) return {"(sin respuesta)"};
    return (*informe)["resultados"][0]["valor"].get<std::set<std::string>>();
}

const std::set<std::string> VENTANAS_FIJAS{"main", "tts-motor", "sonidos-motor"};

// True while some client holds the pointer grabbed.
bool puntero_tomado(const Pantalla& x) {
    int r = XGrabPointer(x.display(), x.raiz(), False, 0, GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
    if (r == GrabSuccess) XUngrabPointer(x.display(), CurrentTime);
    XSync(x.display(), False);
    return r == AlreadyGrabbed;
}

// `a` above `b` in the stacking order of the root's children.
bool encima(const Pantalla& x, Window a, Window b) {
    auto v = x.hijos(x.raiz());
    auto ia = std::find(v.begin(), v.end(), a), ib = std::find(v.begin(), v.end(), b);
    return ia != v.end() && ib != v.end() && ia > ib;
}

std::optional<Window> ventana_visible(const Pantalla& x, const std::string& titulo) {
    auto w = x.unica(titulo);
    if (!w || !x.visible(*w)) return std::nullopt;
    return w;
}

class SeguridadPuente : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(preparar(inst));
        ASSERT_TRUE(x.abierta());
        ASSERT_EQ(sondas.error(), "");
        ASSERT_EQ(sondas.instalar(
                      inst, {PAGINA_PRINCIPAL, PAGINA_TTS, PAGINA_SONIDOS, PAGINA_MARCO, PAGINA_CAJAS, PAGINA_TIMON}),
                  "");
        lanzador = inst.iniciar();
        ASSERT_NO_FATAL_FAILURE(esperar_arranque(inst, x, lanzador, r));
        for (const auto& p : {PAGINA_PRINCIPAL, PAGINA_TTS, PAGINA_SONIDOS})
            ASSERT_TRUE(sondas.esperar_carga(p)) << p << " no cargó\n" << leer_archivo(inst.log());
    }

    void salir() {
        r.hijos = hijos_de(lanzador.pid());
        x.pedir_cierre(r.principal);
        ASSERT_NO_FATAL_FAILURE(comprobar_salida_ordenada(inst, lanzador, r));
    }

    Instalacion inst;
    Pantalla x;
    Sondas sondas;
    Hijo lanzador;
    EnMarcha r;
};

}  // namespace

// The main window's page may call the launcher's five commands; the engine
// windows, a cross-origin iframe in the main page, and the main page itself
// once loaded from 127.0.0.1 reach none of them; a misspelled name is refused
// whoever calls it.
TEST_F(SeguridadPuente, CadaVentanaSoloLoSuyo) {
    auto pase = pase_nuevo();
    ASSERT_TRUE(pase);
    const Json nada = Json::object();
    const auto propios = llamadas_de_prueba(*pase).propias;
    ASSERT_NO_FATAL_FAILURE(comprobar(sondas, casos_cada_ventana(*pase)));

    // A frame of another origin inside the main page, trying every way in:
    // its own API, the top document's request event, the top page's API and
    // the message channel itself.
    auto marco = sondas.informe_de(sondas.ordenar(PAGINA_PRINCIPAL, {{"tipo", "marco"}, {"url", PAGINA_MARCO}}));
    ASSERT_TRUE(marco);
    auto carga_marco = sondas.esperar_carga(PAGINA_MARCO);
    ASSERT_TRUE(carga_marco);
    EXPECT_TRUE((*carga_marco)["marco"].get<bool>());
    Json llamadas = Json::array();
    for (const auto& [cmd, args] : propios) llamadas.push_back({{"cmd", cmd}, {"args", args}});
    llamadas.push_back({{"cmd", "window.title"}, {"args", nada}});
    auto intrusion = sondas.informe_de(sondas.ordenar(PAGINA_MARCO, {{"tipo", "intrusiones"}, {"llamadas", llamadas}}));
    ASSERT_TRUE(intrusion);
    ASSERT_EQ((*intrusion)["resultados"].size(), llamadas.size());
    for (std::size_t i = 0; i < llamadas.size(); ++i)
        for (const auto& [via, r] : (*intrusion)["resultados"][i].items())
            EXPECT_FALSE(r.value("ok", true)) << llamadas[i]["cmd"] << " por " << via << ": " << r.dump();

    // The valid pass token offered above opened nothing.
    EXPECT_EQ(etiquetas(sondas), VENTANAS_FIJAS);

    // The same page from 127.0.0.1: the host does not match.
    sondas.ordenar(PAGINA_PRINCIPAL, {{"tipo", "navegar"}, {"url", PAGINA_PRINCIPAL_IP}});
    ASSERT_TRUE(sondas.esperar_carga(PAGINA_PRINCIPAL_IP));
    ASSERT_NO_FATAL_FAILURE(comprobar(sondas, casos_principal_por_ip(*pase)));
    EXPECT_EQ(x.ventanas(TITULO_CAJAS).size(), 0u);

    ASSERT_NO_FATAL_FAILURE(salir());
}

// A game opens once per game: malformed requests open nothing; the game's
// window may grab the cursor and nothing more; asked again while open it
// comes to the front without reloading; closing it leaves the services
// alone, and the next request opens it afresh.
TEST_F(SeguridadPuente, UnJuegoPorVentana) {
    auto pase = pase_nuevo();
    ASSERT_TRUE(pase);
    ASSERT_EQ(pase->size(), 32u);
    const std::string& p = *pase;
    ASSERT_NO_FATAL_FAILURE(comprobar(sondas, casos_pases_malformados(p)));
    EXPECT_EQ(etiquetas(sondas), VENTANAS_FIJAS);

    // Opened.
    ASSERT_NO_FATAL_FAILURE(
        comprobar(sondas, {{PAGINA_PRINCIPAL, "abrir_juego_arcade", abrir("lluvia_de_cajas", p), resuelve(nullptr)}}));
    auto carga = sondas.esperar_carga_en(PAGINA_CAJAS + "?pase=" + p);
    ASSERT_TRUE(carga) << leer_archivo(inst.log());
    const std::string primera = (*carga)["instancia"];
    std::optional<Window> juego;
    ASSERT_TRUE(esperar_que([&] { return (juego = ventana_visible(x, TITULO_CAJAS)).has_value(); }, LIMITE))
        << describir_ventanas(x);

    // The game's own window: the cursor, nothing else.
    auto otro = pase_nuevo();
    ASSERT_TRUE(otro);
    ASSERT_NO_FATAL_FAILURE(
        comprobar(sondas, {{PAGINA_CAJAS, "window.set_cursor_grab", {{"grab", true}}, resuelve(nullptr)}}));
    EXPECT_TRUE(puntero_tomado(x));
    ASSERT_NO_FATAL_FAILURE(comprobar(sondas, casos_ventana_de_juego(*otro)));
    EXPECT_FALSE(puntero_tomado(x));

    // Asked again with another token while the main window is in front.
    XRaiseWindow(x.display(), r.principal);
    XSync(x.display(), False);
    ASSERT_TRUE(esperar_que([&] { return encima(x, r.principal, *juego); }, LIMITE));
    ASSERT_NO_FATAL_FAILURE(comprobar(
        sondas, {{PAGINA_PRINCIPAL, "abrir_juego_arcade", abrir("lluvia_de_cajas", *otro), resuelve(nullptr)}}));
    EXPECT_TRUE(esperar_que([&] { return encima(x, *juego, r.principal); }, LIMITE)) << "no vino al frente";
    EXPECT_EQ(x.unica(TITULO_CAJAS), juego);
    auto sigue = sondas.llamar(PAGINA_CAJAS,
                               Json::array({{{"cmd", "window.set_cursor_position"}, {"args", {{"x", 1}, {"y", 1}}}}}));
    ASSERT_TRUE(sigue);
    EXPECT_EQ((*sigue)["instancia"], primera) << "el juego se recargó";
    // A load that starts after that request has ended before the count.
    auto pase_timon = pase_nuevo();
    ASSERT_TRUE(pase_timon);
    ASSERT_NO_FATAL_FAILURE(comprobar(
        sondas, {{PAGINA_PRINCIPAL, "abrir_juego_arcade", abrir("tomando_el_timon", *pase_timon), resuelve(nullptr)}}));
    ASSERT_TRUE(sondas.esperar_carga_en(PAGINA_TIMON + "?pase=" + *pase_timon));
    EXPECT_EQ(sondas.cargas(PAGINA_CAJAS).size(), 1u);
    EXPECT_TRUE(esperar_que([&] { return ventana_visible(x, TITULO_TIMON).has_value(); }, LIMITE));

    // Closed by the user: only that window goes.
    x.pedir_cierre(*juego);
    ASSERT_TRUE(esperar_que([&] { return !x.existe(*juego) && x.ventanas(TITULO_CAJAS).empty(); }, LIMITE));
    EXPECT_EQ(etiquetas(sondas),
              (std::set<std::string>{"main", "tts-motor", "sonidos-motor", "arcade-tomando-el-timon"}));
    EXPECT_FALSE(lanzador.termino());
    EXPECT_TRUE(x.visible(r.principal));
    EXPECT_TRUE(puerto_acepta(PUERTO_NUCLEO));
    EXPECT_TRUE(puerto_acepta(PUERTO_PERFILES));
    for (const auto& [clave, pid] : r.servicios) EXPECT_TRUE(vivo(pid)) << clave;
    EXPECT_EQ(servicios_iniciados(inst.lineas_log()).size(), 3u) << leer_archivo(inst.log());

    // Afresh, with the new token.
    auto tercero = pase_nuevo();
    ASSERT_TRUE(tercero);
    ASSERT_NO_FATAL_FAILURE(comprobar(
        sondas, {{PAGINA_PRINCIPAL, "abrir_juego_arcade", abrir("lluvia_de_cajas", *tercero), resuelve(nullptr)}}));
    auto nueva = sondas.esperar_carga_en(PAGINA_CAJAS + "?pase=" + *tercero);
    ASSERT_TRUE(nueva);
    EXPECT_NE((*nueva)["instancia"], primera);
    EXPECT_TRUE(esperar_que([&] { return ventana_visible(x, TITULO_CAJAS).has_value(); }, LIMITE));
    for (const auto& c : sondas.cargas(PAGINA_CAJAS))
        EXPECT_EQ(c["href"].get<std::string>().find(*otro), std::string::npos)
            << "cargó con el pase del segundo pedido";

    ASSERT_NO_FATAL_FAILURE(salir());
}
