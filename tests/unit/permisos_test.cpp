// Who may call what: the permission sets, the window-label glob, the URL patterns.
#include "arcade/arcade.hpp"
#include "config/config.hpp"
#include "config/permisos.hpp"
#include "ipc/registro_comandos.hpp"
#include "support/fakes.hpp"

#include <gtest/gtest.h>

using namespace vantorel;
using namespace vantorel::permisos;
using namespace vantorel::prueba;

namespace {

IpcCall pagina(std::string esquema, std::string host, std::optional<std::uint16_t> puerto, std::string ruta,
               bool propia = false) {
    IpcCall c;
    c.own_origin = propia;
    c.scheme = std::move(esquema);
    c.host = std::move(host);
    c.port = puerto;
    c.path = std::move(ruta);
    return c;
}

const IpcCall LOGIN = pagina("http", "localhost", 3211, "/login.html");
const IpcCall JUEGO = pagina("http", "localhost", 3210, "/arcade/cajas.html");
const IpcCall PROPIA = pagina("vantorel", "localhost", std::nullopt, "/index.html", true);

}  // namespace

TEST(Permisos, QuienPuedeLlamarQue) {
    struct Caso {
        const char* comando;
        const char* etiqueta;
        IpcCall pagina;
        bool permitido;
    };
    const std::vector<Caso> casos{
        {"abrir_juego_arcade", "main", LOGIN, true},
        {"estado_actualizacion", "main", LOGIN, true},
        {"progreso_descarga", "main", LOGIN, true},
        {"descargar_actualizacion", "main", LOGIN, true},
        {"aplicar_actualizacion_descargada", "main", LOGIN, true},
        {"window.start_dragging", "main", LOGIN, true},
        {"dialog.open", "main", LOGIN, true},
        {"abrir_juego_arcade", "main", PROPIA, true},
        // same page by address instead of host name
        {"estado_actualizacion", "main", pagina("http", "127.0.0.1", 3211, "/login.html"), false},
        {"estado_actualizacion", "main", pagina("https", "localhost", 3211, "/login.html"), false},
        {"estado_actualizacion", "main", pagina("http", "localhost", 3210, "/login.html"), false},
        {"estado_actualizacion", "main", pagina("http", "localhost", std::nullopt, "/login.html"), false},
        {"estado_actualizacion", "main", pagina("http", "localhost.evil", 3211, "/"), false},
        // the engine windows call nothing, whatever their page
        {"estado_actualizacion", "tts-motor", pagina("http", "localhost", 3211, "/tts-motor.html"), false},
        {"window.minimize", "sonidos-motor", pagina("http", "localhost", 3210, "/widgets/sonidos.html"), false},
        {"estado_actualizacion", "tts-motor", PROPIA, false},
        // game windows: the two cursor commands on game pages only
        {"window.set_cursor_grab", "arcade-lluvia-de-cajas", JUEGO, true},
        {"window.set_cursor_position", "arcade-tomando-el-timon", pagina("http", "localhost", 3210, "/arcade/timon.html"), true},
        {"abrir_juego_arcade", "arcade-lluvia-de-cajas", JUEGO, false},
        {"window.minimize", "arcade-lluvia-de-cajas", JUEGO, false},
        {"window.set_cursor_grab", "arcade-lluvia-de-cajas", pagina("http", "localhost", 3210, "/widgets/x"), false},
        {"window.set_cursor_grab", "main", LOGIN, false},
        {"window.set_cursor_grab", "arcadia", JUEGO, false},
        // never allowed to anyone
        {"global_shortcut.register", "main", LOGIN, false},
        {"log.log", "main", LOGIN, false},
        {"process.exit", "main", LOGIN, false},
        {"window.set_size", "main", LOGIN, false},
        {"window.create", "main", LOGIN, false},
        {"dialog.save", "main", LOGIN, false},
        {"abrir_juego_arcad", "main", LOGIN, false},
        {"ABRIR_JUEGO_ARCADE", "main", LOGIN, false},
    };
    for (const auto& c : casos)
        EXPECT_EQ(llamada_permitida(c.comando, c.etiqueta, c.pagina), c.permitido)
            << c.comando << " desde " << c.etiqueta << " en " << c.pagina.scheme << "://" << c.pagina.host
            << c.pagina.path;
    EXPECT_EQ(mensaje_rechazo("abrir_juego_arcade"), "Command abrir_juego_arcade not allowed by ACL");
    EXPECT_EQ(permiso_que_permite("aplicar_actualizacion_descargada"), "allow-aplicar-actualizacion-descargada");
    EXPECT_EQ(permiso_que_niega("progreso_descarga"), "deny-progreso-descarga");
}

TEST(Permisos, GlobDeEtiquetas) {
    EXPECT_TRUE(coincide_glob("arcade-*", "arcade-"));
    EXPECT_TRUE(coincide_glob("arcade-*", "arcade-lluvia-de-cajas"));
    EXPECT_FALSE(coincide_glob("arcade-*", "arcade"));
    EXPECT_FALSE(coincide_glob("arcade-*", "xarcade-a"));
    EXPECT_TRUE(coincide_glob("main", "main"));
    EXPECT_FALSE(coincide_glob("main", "main2"));
    EXPECT_TRUE(coincide_glob("a*b*c", "a-b-b-c"));
    EXPECT_TRUE(coincide_glob("a?c", "abc"));
    EXPECT_FALSE(coincide_glob("a?c", "ac"));
}

TEST(Arcade, PasesYJuegos) {
    EXPECT_TRUE(pase_valido(std::string(24, 'a')));
    EXPECT_TRUE(pase_valido(std::string(64, 'Z')));
    EXPECT_TRUE(pase_valido("abc-DEF_123-abc-DEF_1234"));
    for (auto malo : {std::string(23, 'a'), std::string(65, 'a'), std::string(23, 'a') + ".",
                      std::string(23, 'a') + " ", std::string(23, 'a') + "\xC3\xB1", std::string()})
        EXPECT_FALSE(pase_valido(malo)) << malo;

    Entorno e;
    App app = e.app();
    const std::string pase(24, 'q');
    for (auto [juego, p] : std::vector<std::pair<std::string, std::string>>{
             {"LLUVIA_DE_CAJAS", pase}, {"lluvia-de-cajas", pase}, {"pong", pase},
             {"lluvia_de_cajas", std::string(23, 'q')}, {"tomando_el_timon", std::string(65, 'q')},
             {"lluvia_de_cajas", "con.punto.con.punto.con.p"}, {"lluvia_de_cajas", "con espacio con espacio x"}}) {
        auto r = abrir_juego_arcade(app, juego, p);
        ASSERT_FALSE(r) << juego << " " << p;
        EXPECT_EQ(r.error(), "Ese juego no existe.");
    }
    EXPECT_TRUE(e.shell->orden.empty());

    ASSERT_TRUE(abrir_juego_arcade(app, "lluvia_de_cajas", pase));
    auto& v = e.shell->ventanas.at("arcade-lluvia-de-cajas").opciones;
    EXPECT_EQ(v.title, "Lluvia de Cajas \u00B7 Vantorel");
    EXPECT_EQ(v.url, "http://localhost:3210/arcade/cajas.html?pase=" + pase);
    EXPECT_TRUE(v.maximized && v.center && v.focused && v.visible && v.decorations);
    EXPECT_EQ(v.inner_size->width, 1600);
    EXPECT_EQ(v.min_inner_size->height, 360);
    EXPECT_EQ(v.browser_args, config::ARGUMENTOS_NAVEGADOR);

    // Open already: raised, not created or navigated again.
    e.shell->llamadas.clear();
    ASSERT_TRUE(abrir_juego_arcade(app, "lluvia_de_cajas", std::string(30, 'x')));
    EXPECT_EQ(e.shell->llamadas, (std::vector<std::string>{"unminimize:arcade-lluvia-de-cajas",
                                                            "show:arcade-lluvia-de-cajas",
                                                            "focus:arcade-lluvia-de-cajas"}));
    EXPECT_EQ(v.url, "http://localhost:3210/arcade/cajas.html?pase=" + pase);

    e.shell->fallar_creacion = {"arcade-tomando-el-timon"};
    auto r = abrir_juego_arcade(app, "tomando_el_timon", pase);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "No se pudo abrir el juego: falla de prueba");
}

// The command table is what the sets cover: every registered command of a role
// from its windows, nothing of it from the others, and no unregistered name.
TEST(Permisos, ElRegistroDecideQueCubreCadaConjunto) {
    using registro::Rol;
    std::size_t main = 0, arcade = 0, propios = 0;
    for (const auto& f : registro::fichas()) {
        const std::string c(f.nombre);
        if (f.rol == Rol::Main) {
            ++main;
            EXPECT_TRUE(llamada_permitida(c, "main", LOGIN)) << c;
            EXPECT_TRUE(llamada_permitida(c, "main", PROPIA)) << c;
            EXPECT_FALSE(llamada_permitida(c, "arcade-lluvia-de-cajas", JUEGO)) << c;
            EXPECT_FALSE(llamada_permitida(c, "main", JUEGO)) << c;
        } else {
            ++arcade;
            EXPECT_TRUE(llamada_permitida(c, "arcade-lluvia-de-cajas", JUEGO)) << c;
            EXPECT_TRUE(llamada_permitida(c, "arcade-x", PROPIA)) << c;
            EXPECT_FALSE(llamada_permitida(c, "main", LOGIN)) << c;
            EXPECT_FALSE(llamada_permitida(c, "main", PROPIA)) << c;
            EXPECT_FALSE(llamada_permitida(c, "arcade-lluvia-de-cajas", LOGIN)) << c;
        }
        EXPECT_FALSE(llamada_permitida(c, "tts-motor", PROPIA)) << c;
        EXPECT_FALSE(llamada_permitida(c + " ", "main", LOGIN)) << c;
        EXPECT_FALSE(llamada_permitida(c.substr(0, c.size() - 1), "main", LOGIN)) << c;
        EXPECT_EQ(es_comando_propio(c), f.propio) << c;
        if (f.propio) ++propios;
        ASSERT_EQ(registro::ficha(c), &f) << c;
    }
    EXPECT_EQ(main, cantidad_comandos_main());
    EXPECT_EQ(main, 108u);
    EXPECT_EQ(arcade, 2u);
    EXPECT_EQ(propios, 5u);
    for (const char* propio : {"abrir_juego_arcade", "aplicar_actualizacion_descargada", "descargar_actualizacion",
                               "estado_actualizacion", "progreso_descarga"})
        EXPECT_TRUE(es_comando_propio(propio)) << propio;
    for (const char* ajeno : {"app.version", "window.set_cursor_grab", "updater.check", "", "nada"})
        EXPECT_FALSE(es_comando_propio(ajeno)) << ajeno;
    // Names no one registered, however close to one that is.
    for (const char* nadie : {"", "updater.otro", "updater.", "path.", "path.exists", "app.hide", "app.show",
                              "window.set_cursor_visible", "window.set_title", "WINDOW.MINIMIZE", "menu.new "})
        for (const char* etiqueta : {"main", "arcade-lluvia-de-cajas"}) {
            EXPECT_FALSE(registro::ficha(nadie)) << nadie;
            EXPECT_FALSE(llamada_permitida(nadie, etiqueta, PROPIA)) << nadie;
            EXPECT_FALSE(llamada_permitida(nadie, etiqueta, LOGIN)) << nadie;
        }
}

// Each entry has what its place needs to run it.
TEST(Permisos, CadaEntradaTieneConQueCorrer) {
    using registro::Lugar;
    for (const auto& e : registro::COMANDOS) {
        EXPECT_NE(e.decodificar, nullptr) << e.nombre;
        EXPECT_EQ(e.lugar == Lugar::Tarea, e.tarea != nullptr) << e.nombre;
        EXPECT_EQ(e.lugar != Lugar::Tarea, e.manejar != nullptr) << e.nombre;
        EXPECT_EQ(registro::buscar_comando(e.nombre), &e) << e.nombre;
    }
    EXPECT_EQ(registro::buscar_comando("nada"), nullptr);
}
