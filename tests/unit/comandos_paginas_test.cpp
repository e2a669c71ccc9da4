// The pages' image, menu, tray, dialog and opener commands in the core: their
// arguments, checks, answers and errors, over the null shell with scripted
// natives standing for what a backend draws, decodes, asks and opens.
#include "ipc/despacho.hpp"
#include "support/fakes.hpp"
#include "support/portatil.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace vantorel;
using namespace vantorel::prueba;
using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

namespace {

struct ComandosDePagina : ::testing::Test {
    FakeNatives nativos;  // first: the shell's table holds icons it made
    Entorno e;
    App app = e.app();

    ComandosDePagina() {
        e.shell->nativos = &nativos;
        for (const char* label : {"main", "otra"}) {
            WindowOptions o;
            o.label = label;
            (void)e.shell->create_window(o);
        }
        e.shell->canales = {{"main", 7}};
    }

    std::shared_ptr<RespuestaAnotada> pedir(const std::string& comando, const Json& args,
                                            const std::string& label = "main") {
        auto r = std::make_shared<RespuestaAnotada>();
        IpcCall c;
        c.label = label;
        c.command = comando;
        c.args_json = args.dump();
        despachar_admitida(app, std::move(c), r);
        return r;
    }
    std::shared_ptr<RespuestaAnotada> llamar(const std::string& comando, const Json& args,
                                             const std::string& label = "main") {
        auto r = pedir(comando, args, label);
        EXPECT_TRUE(esperar_condicion([&] { return r->lista(); }, std::chrono::seconds(10))) << comando;
        return r;
    }
    Json ok(const std::string& comando, const Json& args = Json::object(), const std::string& label = "main") {
        auto r = llamar(comando, args, label);
        EXPECT_TRUE(r->resuelta) << comando << " " << args << ": " << r->rechazada.value_or("");
        return r->resuelta ? Json::parse(*r->resuelta) : Json();
    }
    std::string error(const std::string& comando, const Json& args = Json::object(),
                      const std::string& label = "main") {
        return llamar(comando, args, label)->rechazada.value_or("(respondió)");
    }
    std::vector<std::tuple<std::string, std::uint64_t, std::string>> mensajes() {
        std::lock_guard l(e.shell->m);
        return e.shell->mensajes;
    }
    std::shared_ptr<FakeNatives::Icono> ultimo_icono() {
        std::lock_guard l(nativos.m);
        return nativos.iconos.empty() ? nullptr : nativos.iconos.back();
    }
};

struct CasoDeError {
    std::string comando;
    Json args;
    std::string error;
};

}  // namespace

// --- images -------------------------------------------------------------------------------

TEST_F(ComandosDePagina, ImagenesDePixelesDeBytesYDeLosRecursos) {
    const Json rgba = {1, 2, 3, 4, 5, 6, 7, 8};
    auto de_pixeles = ok("image.new", {{"rgba", rgba}, {"width", 2}, {"height", 1}});
    EXPECT_EQ(ok("image.rgba", {{"rid", de_pixeles}}), rgba);
    EXPECT_EQ(ok("image.size", {{"rid", de_pixeles}}).dump(), R"({"width":2,"height":1})");
    // The decoder is the backend's: "IMG", width, height, pixels.
    auto de_bytes = ok("image.from_bytes", {{"bytes", {73, 77, 71, 1, 1, 9, 9, 9, 9}}});
    EXPECT_EQ(ok("image.rgba", {{"rid", de_bytes}}), Json({9, 9, 9, 9}));

    const fs::path recursos = carpeta_nueva("vantorel-imagenes");
    {
        std::ofstream f(recursos / "icono.img", std::ios::binary);
        f << "IMG" << char(1) << char(1) << "abcd";
    }
    e.shell->recursos = recursos;
    auto de_archivo = ok("image.from_path", {{"path", "icono.img"}});
    EXPECT_EQ(ok("image.size", {{"rid", de_archivo}}).dump(), R"({"width":1,"height":1})");
    EXPECT_EQ(error("image.from_path", {{"path", "otra.img"}}), "No existe la imagen «otra.img».");
    fs::remove_all(recursos);

    // Another window's page does not see it; closed, it is gone.
    EXPECT_EQ(error("image.size", {{"rid", de_pixeles}}, "otra"),
              "No hay ningún recurso con el número " + de_pixeles.dump() + ".");
    EXPECT_EQ(ok("resources.close", {{"rid", de_pixeles}}), nullptr);
    EXPECT_EQ(error("image.rgba", {{"rid", de_pixeles}}),
              "No hay ningún recurso con el número " + de_pixeles.dump() + ".");
}

TEST_F(ComandosDePagina, ImagenesConArgumentosMalos) {
    const std::string bytes = "una lista de bytes (números del 0 al 255)";
    const std::vector<CasoDeError> casos{
        {"image.new", {{"rgba", {1}}, {"width", 0}, {"height", 1}},
         "El argumento «width» del comando image.new tiene que estar entre 1 y 8192."},
        {"image.new", {{"rgba", {1}}, {"width", 1}, {"height", 8193}},
         "El argumento «height» del comando image.new tiene que estar entre 1 y 8192."},
        {"image.new", {{"width", 1}, {"height", 1}}, "Al comando image.new le falta el argumento «rgba»."},
        {"image.new", {{"rgba", {1, 2, 256, 4}}, {"width", 1}, {"height", 1}},
         "El argumento «rgba» del comando image.new tiene que ser " + bytes + "."},
        {"image.new", {{"rgba", {1, 2, 3}}, {"width", 1}, {"height", 1}},
         "Una imagen de 1 × 1 lleva 4 bytes RGBA, no 3."},
        {"image.from_bytes", {{"bytes", "PNG"}}, "El argumento «bytes» del comando image.from_bytes tiene que ser " + bytes + "."},
        {"image.from_bytes", {{"bytes", {1, 2, 3}}}, "No se pudo leer la imagen: el formato no se reconoce."},
        {"image.from_path", {{"path", 3}}, "El argumento «path» del comando image.from_path tiene que ser texto."},
        {"image.size", {{"rid", -1}}, "El argumento «rid» del comando image.size tiene que ser un número entero no negativo."},
        {"image.size", {{"rid", 999999}}, "No hay ningún recurso con el número 999999."},
        {"resources.close", Json::object(), "Al comando resources.close le falta el argumento «rid»."},
        {"resources.close", {{"rid", 999999}}, "No hay ningún recurso con el número 999999."},
    };
    for (const auto& c : casos) EXPECT_EQ(error(c.comando, c.args), c.error) << c.comando << " " << c.args;
    // The page's window closed while its call waited.
    EXPECT_EQ(error("image.size", {{"rid", 1}}, "ida"), "La ventana que llamó ya no existe.");
    EXPECT_EQ(error("resources.close", {{"rid", 1}}, "ida"), "La ventana que llamó ya no existe.");
}

// --- menus -----------------------------------------------------------------------------------

TEST_F(ComandosDePagina, MenusSobreElModeloYLoQueSeMuestra) {
    auto m = ok("menu.new", {{"handler", 7}, {"items", {{{"id", "a"}, {"text", "A"}}}}});
    EXPECT_EQ(m["kind"], "Menu");
    const Json rid = m["rid"];
    auto ids = [&] {
        std::vector<std::string> r;
        for (const auto& i : ok("menu.items", {{"rid", rid}})) r.push_back(i["id"]);
        return r;
    };
    ok("menu.append", {{"rid", rid}, {"items", {{{"id", "c"}, {"text", "C"}}}}});
    ok("menu.prepend", {{"rid", rid}, {"items", {{{"id", "0"}, {"text", "Cero"}}}}});
    ok("menu.insert", {{"rid", rid}, {"position", 2}, {"items", {{{"id", "b"}, {"text", "B"}}}}});
    EXPECT_EQ(ids(), (std::vector<std::string>{"0", "a", "b", "c"}));
    EXPECT_EQ(ok("menu.remove_at", {{"rid", rid}, {"position", 0}})["id"], "0");
    EXPECT_EQ(ok("menu.remove_at", {{"rid", rid}, {"position", 9}}), nullptr);
    const Json c = ok("menu.get", {{"rid", rid}, {"id", "c"}})["rid"];
    EXPECT_EQ(ok("menu.get", {{"rid", rid}, {"id", "nadie"}}), nullptr);
    ok("menu.remove", {{"rid", rid}, {"item", c}});
    EXPECT_EQ(ids(), (std::vector<std::string>{"a", "b"}));

    const Json a = ok("menu.get", {{"rid", rid}, {"id", "a"}})["rid"];
    ok("menu.set_text", {{"rid", a}, {"text", "Á"}});
    ok("menu.set_enabled", {{"rid", a}, {"enabled", false}});
    ok("menu.set_accelerator", {{"rid", a}, {"accelerator", "CmdOrCtrl+K"}});
    EXPECT_EQ(ok("menu.text", {{"rid", a}}), "Á");
    EXPECT_EQ(ok("menu.is_enabled", {{"rid", a}}), false);
    {
        // Each change of the model redraws what is on show: append, prepend,
        // insert, remove_at (one taken out), remove, and the three setters.
        std::lock_guard l(nativos.m);
        EXPECT_EQ(nativos.cambios_de_menus, 8);
    }

    // A pop-up at a point of the window, in whole logical pixels, or at the pointer.
    ok("menu.popup", {{"rid", rid}, {"at", {{"x", 10.6}, {"y", 3.2}}}});
    ok("menu.popup", {{"rid", rid}});
    {
        std::lock_guard l(nativos.m);
        ASSERT_EQ(nativos.emergentes.size(), 2u);
        auto [label, raiz, en] = nativos.emergentes[0];
        EXPECT_EQ(label, "main");
        EXPECT_EQ(raiz->rid, rid.get<std::uint32_t>());
        ASSERT_TRUE(en);
        EXPECT_EQ(en->x, 11);
        EXPECT_EQ(en->y, 3);
        EXPECT_FALSE(std::get<2>(nativos.emergentes[1]));
    }

    // The window's menu bar is the shell's state: each answers the one it replaced.
    EXPECT_EQ(ok("menu.set_as_window_menu", {{"rid", rid}}), nullptr);
    auto def = ok("menu.create_default");
    EXPECT_EQ(ok("menu.set_as_window_menu", {{"rid", def["rid"]}}), m);
    EXPECT_EQ(e.shell->window_menus().at("main")->rid, def["rid"].get<std::uint32_t>());
    {
        std::lock_guard l(nativos.m);
        EXPECT_EQ(nativos.barras.at("main")->rid, def["rid"].get<std::uint32_t>());
    }
    // A bar the backend could not put up is not the window's.
    nativos.fallar = "no se pudo";
    EXPECT_EQ(error("menu.set_as_window_menu", {{"rid", rid}}), "no se pudo");
    EXPECT_EQ(error("menu.popup", {{"rid", rid}}), "no se pudo");
    EXPECT_EQ(e.shell->window_menus().at("main")->rid, def["rid"].get<std::uint32_t>());
}

TEST_F(ComandosDePagina, MenusConArgumentosMalos) {
    const Json menu = ok("menu.new", {{"items", {{{"text", "A"}}, {{"kind", "CheckMenuItem"}, {"text", "B"}}}}})["rid"];
    const Json item = ok("menu.items", {{"rid", menu}})[0]["rid"];
    const std::vector<CasoDeError> casos{
        {"menu.new", {{"handler", 9}}, "La página no tiene abierto el canal 9."},
        {"menu.append", {{"rid", menu}, {"items", {{{"text", "Z"}}}}, {"handler", 9}},
         "La página no tiene abierto el canal 9."},
        {"menu.append", {{"rid", menu}}, "Al comando menu.append le falta el argumento «items»."},
        {"menu.append", {{"rid", item}, {"items", Json::array()}},
         "Ese recurso es un ítem: solo los menús y submenús tienen ítems."},
        {"menu.insert", {{"rid", menu}, {"items", Json::array()}}, "Al comando menu.insert le falta el argumento «position»."},
        {"menu.popup", {{"rid", menu}, {"at", "arriba"}}, "El argumento «at» del comando menu.popup tiene que ser un punto {x, y}."},
        {"menu.popup", {{"rid", menu}, {"at", {{"x", 1}}}}, "Al comando menu.popup le falta el argumento «y»."},
        {"menu.text", {{"rid", menu}}, "Un menú no tiene texto: sus submenús e ítems sí."},
        {"menu.set_text", {{"rid", item}}, "Al comando menu.set_text le falta el argumento «text»."},
        {"menu.is_checked", {{"rid", item}}, "Solo los ítems marcables (CheckMenuItem) tienen marca."},
        {"menu.set_icon", {{"rid", item}, {"icon", 1}}, "Solo los ítems con ícono (IconMenuItem) tienen ícono."},
        {"menu.set_accelerator", {{"rid", item}, {"accelerator", "Ctrl+Nada+"}}, "El atajo «Ctrl+Nada+» no se entiende."},
        {"menu.remove", {{"rid", menu}, {"item", menu}}, "Ese ítem no está en el menú."},
        {"menu.get", {{"rid", menu}}, "Al comando menu.get le falta el argumento «id»."},
        {"menu.set_as_app_menu", {{"rid", menu}},
         "El comando menu.set_as_app_menu no está disponible en esta plataforma: no hay un menú de la aplicación "
         "aparte de las ventanas; usá set_as_window_menu."},
        {"menu.set_as_help_menu", Json::object(),
         "El comando menu.set_as_help_menu no está disponible en esta plataforma: el menú de ayuda del sistema es "
         "propio de macOS."},
        {"menu.set_as_windows_menu", Json::object(),
         "El comando menu.set_as_windows_menu no está disponible en esta plataforma: el menú de ventanas del sistema "
         "es propio de macOS."},
        {"menu.items", {{"rid", menu}}, "No hay ningún recurso con el número " + menu.dump() + "."},
    };
    for (const auto& c : casos) {
        const std::string label = c.comando == "menu.items" ? "otra" : "main";
        EXPECT_EQ(error(c.comando, c.args, label), c.error) << c.comando << " " << c.args;
    }
    // A failed append leaves the menu as it was.
    EXPECT_EQ(ok("menu.items", {{"rid", menu}}).size(), 2u);
}

// Choosing an item on show: a mark flips in the model and everything on show is
// redrawn, a predefined item does its work in that window, the rest reach the
// page's channel.
TEST_F(ComandosDePagina, ElegirUnItem) {
    auto menu = ok("menu.new", {{"handler", 7},
                                {"items",
                                 {{{"id", "uno"}, {"text", "Uno"}},
                                  {{"kind", "CheckMenuItem"}, {"id", "dos"}, {"text", "Dos"}, {"checked", false}},
                                  {{"kind", "Predefined"}, {"item", "Copy"}}}}});
    auto sin_canal = ok("menu.new", {{"items", {{{"id", "tres"}, {"text", "Tres"}}}}});
    auto nodo = [&](const Json& rid) {
        return *e.shell->page_resources().tomar<NodoMenu>("main", rid.get<std::uint64_t>(), "un menú");
    };
    auto items = ok("menu.items", {{"rid", menu["rid"]}});
    elegir_item_de_menu(*e.shell, "main", nodo(items[0]["rid"]));
    elegir_item_de_menu(*e.shell, "main", nodo(items[1]["rid"]));
    elegir_item_de_menu(*e.shell, "otra", nodo(items[2]["rid"]));
    elegir_item_de_menu(*e.shell, "main", nodo(ok("menu.items", {{"rid", sin_canal["rid"]}})[0]["rid"]));

    using M = std::tuple<std::string, std::uint64_t, std::string>;
    EXPECT_EQ(mensajes(), (std::vector<M>{{"main", 7, R"({"id":"uno","rid":)" + items[0]["rid"].dump() + "}"},
                                          {"main", 7,
                                           R"({"id":"dos","rid":)" + items[1]["rid"].dump() + R"(,"checked":true})"}}));
    EXPECT_EQ(ok("menu.is_checked", {{"rid", items[1]["rid"]}}), true);
    std::lock_guard l(nativos.m);
    EXPECT_EQ(nativos.cambios_de_menus, 1);
    EXPECT_EQ(nativos.predefinidos, (std::vector<std::pair<std::string, std::string>>{{"otra", "Copy"}}));
}

// --- tray icons --------------------------------------------------------------------------------

TEST_F(ComandosDePagina, BandejasSeCreanSeAjustanYSeVanConSuHandle) {
    auto img = ok("image.new", {{"rgba", {255, 0, 0, 255}}, {"width", 1}, {"height", 1}});
    auto menu = ok("menu.new", {{"items", {{{"text", "Hola"}}}}});
    auto b = ok("tray.new", {{"id", "extra"}, {"icon", img}, {"menu", menu["rid"]}, {"tooltip", "Ayuda"},
                             {"title", "Extra"}, {"visible", false}, {"showMenuOnLeftClick", false},
                             {"tempDirPath", "/tmp"}, {"handler", 7}});
    EXPECT_EQ(b["id"], "extra");
    auto icono = ultimo_icono();
    ASSERT_TRUE(icono);
    {
        std::lock_guard l(nativos.m);
        EXPECT_EQ(icono->nombre, "Vantorel-" + b["rid"].dump());
        EXPECT_EQ(icono->imagen.rgba, (std::vector<std::uint8_t>{255, 0, 0, 255}));
        ASSERT_TRUE(icono->menu);
        EXPECT_EQ(icono->menu->rid, menu["rid"].get<std::uint32_t>());
        EXPECT_EQ(icono->ayuda, "Ayuda");
        EXPECT_EQ(icono->titulo, "Extra");
        EXPECT_EQ(icono->carpeta, "/tmp");
        EXPECT_FALSE(icono->visible);
        EXPECT_FALSE(icono->menu_con_izquierdo);
    }
    // A click that did not open the menu reaches the page's channel.
    icono->al_clic("Middle");
    using M = std::tuple<std::string, std::uint64_t, std::string>;
    EXPECT_EQ(mensajes(), (std::vector<M>{{"main", 7, mensaje_de_clic("extra", b["rid"].get<std::uint32_t>(), "Middle")}}));

    // The setters, one by one; a null icon is the windows' own.
    for (const auto& [comando, args] : std::vector<std::pair<std::string, Json>>{
             {"tray.set_visible", {{"visible", true}}},
             {"tray.set_tooltip", {{"tooltip", nullptr}}},
             {"tray.set_title", {{"title", "Otro"}}},
             {"tray.set_menu", {{"menu", nullptr}}},
             {"tray.set_icon", {{"icon", nullptr}}},
             {"tray.set_show_menu_on_left_click", {{"onLeft", true}}},
             {"tray.set_temp_dir_path", {{"path", "/var/tmp"}}},
             {"tray.set_icon_as_template", {{"asTemplate", false}}},
         }) {
        Json a = args;
        a["rid"] = b["rid"];
        EXPECT_EQ(ok(comando, a), nullptr) << comando;
    }
    {
        std::lock_guard l(nativos.m);
        EXPECT_TRUE(icono->visible);
        EXPECT_FALSE(icono->ayuda);
        EXPECT_EQ(icono->titulo, "Otro");
        EXPECT_FALSE(icono->menu);
        EXPECT_EQ(icono->imagen.rgba, e.shell->icono->rgba);
        EXPECT_TRUE(icono->menu_con_izquierdo);
        EXPECT_EQ(icono->carpeta, "/var/tmp");
    }

    // Ids are one name space; a page finds and removes only its own.
    EXPECT_EQ(error("tray.new", {{"id", "extra"}}, "otra"), "Ya hay un ícono de bandeja «extra».");
    EXPECT_EQ(ok("tray.get_by_id", {{"id", "extra"}}), b);
    EXPECT_EQ(ok("tray.get_by_id", {{"id", "extra"}}, "otra"), nullptr);
    EXPECT_EQ(ok("tray.remove_by_id", {{"id", "extra"}}, "otra"), false);
    EXPECT_EQ(ok("tray.remove_by_id", {{"id", "extra"}}), true);
    EXPECT_FALSE(icono->vivo);
    EXPECT_EQ(ok("tray.remove_by_id", {{"id", "extra"}}), false);

    // Without an id, one is made from its handle; resources.close takes the icon down too.
    e.shell->icono.reset();
    auto sin_id = ok("tray.new");
    EXPECT_EQ(sin_id["id"], "bandeja-" + sin_id["rid"].dump());
    auto blanco = ultimo_icono();
    EXPECT_EQ(blanco->imagen.width, 16u);
    EXPECT_EQ(blanco->imagen.rgba, std::vector<std::uint8_t>(16 * 16 * 4, 0));
    EXPECT_EQ(ok("resources.close", {{"rid", sin_id["rid"]}}), nullptr);
    EXPECT_FALSE(blanco->vivo);
}

TEST_F(ComandosDePagina, BandejasConArgumentosMalos) {
    auto menu = ok("menu.new", {{"items", {{{"text", "Hola"}}}}});
    const Json item = ok("menu.items", {{"rid", menu["rid"]}})[0]["rid"];
    const std::vector<CasoDeError> casos{
        {"tray.new", {{"id", 5}}, "El argumento «id» del comando tray.new tiene que ser texto."},
        {"tray.new", {{"handler", 9}}, "La página no tiene abierto el canal 9."},
        {"tray.new", {{"iconAsTemplate", true}}, "Los íconos de plantilla son propios de macOS."},
        {"tray.new", {{"menu", "uno"}}, "El argumento «menu» del comando tray.new tiene que ser el número de un menú."},
        {"tray.new", {{"menu", item}}, "Solo un menú o un submenú puede ser el menú de la bandeja."},
        {"tray.new", {{"icon", menu["rid"]}}, "El recurso " + menu["rid"].dump() + " no es una imagen."},
        {"tray.new", {{"visible", "sí"}}, "El argumento «visible» del comando tray.new tiene que ser verdadero o falso."},
        {"tray.set_visible", {{"rid", menu["rid"]}, {"visible", true}},
         "El recurso " + menu["rid"].dump() + " no es un ícono de la bandeja."},
        {"tray.get_by_id", Json::object(), "Al comando tray.get_by_id le falta el argumento «id»."},
    };
    for (const auto& c : casos) EXPECT_EQ(error(c.comando, c.args), c.error) << c.comando << " " << c.args;
    // What failed after the icon was made took it down again, record and all.
    {
        std::lock_guard l(nativos.m);
        for (const auto& i : nativos.iconos) EXPECT_FALSE(i->vivo) << i->nombre;
    }
    EXPECT_TRUE(e.shell->page_resources().todos<BandejaPagina>().empty());

    nativos.fallar = "sin panel";
    EXPECT_EQ(error("tray.new", Json::object()), "sin panel");
    EXPECT_TRUE(e.shell->page_resources().todos<BandejaPagina>().empty());
}

// --- the file-open dialog ----------------------------------------------------------------------

TEST_F(ComandosDePagina, DialogoLeeSusOpcionesYRespondeLoElegido) {
    struct Caso {
        Json opciones;
        Resultado<std::vector<std::string>> elegidas;
        std::string respuesta;  // or the error
    };
    const std::vector<Caso> casos{
        {Json::object(), std::vector<std::string>{}, "null"},
        {{{"multiple", true}}, std::vector<std::string>{}, "null"},
        {{{"title", "Elegí"}}, std::vector<std::string>{"/a/uno.txt", "/a/dos.txt"}, R"("/a/uno.txt")"},
        {{{"multiple", true}}, std::vector<std::string>{"/a/uno.txt", "/a/dos.txt"}, R"(["/a/uno.txt","/a/dos.txt"])"},
        {{{"directory", true}}, Resultado<std::vector<std::string>>(fallo("se cerró")), "se cerró"},
    };
    for (std::size_t i = 0; i < casos.size(); ++i) {
        const auto& c = casos[i];
        auto r = pedir("dialog.open", {{"options", c.opciones}});
        // On screen, the call waits for the user, holding no thread.
        ASSERT_TRUE(esperar_condicion(
            [&] {
                std::lock_guard l(nativos.m);
                return nativos.dialogos.size() == i + 1;
            },
            std::chrono::seconds(10)));
        EXPECT_FALSE(r->lista());
        nativos.responder_dialogo(c.elegidas);
        ASSERT_TRUE(r->lista());
        EXPECT_EQ(c.elegidas ? r->resuelta : r->rechazada, c.respuesta) << c.opciones;
    }
    std::lock_guard l(nativos.m);
    EXPECT_EQ(nativos.dialogos[0].label, "main");
    EXPECT_EQ(nativos.dialogos[0].opciones.title, "Abrir");
    EXPECT_EQ(nativos.dialogos[2].opciones.title, "Elegí");
    EXPECT_TRUE(nativos.dialogos[3].opciones.multiple);
    EXPECT_EQ(nativos.dialogos[4].opciones.title, "Elegir carpeta");
    EXPECT_TRUE(nativos.dialogos[4].opciones.directory);
}

TEST_F(ComandosDePagina, DialogoConFiltrosYOpcionesMalas) {
    auto r = pedir("dialog.open", {{"options",
                                    {{"defaultPath", "/home/u/a.png"},
                                     {"filters", {{{"name", "Imágenes"}, {"extensions", {"png", "JPG", "tar.gz"}}},
                                                  {{"name", "Todo"}, {"extensions", {"*"}}}}}}}});
    ASSERT_TRUE(esperar_condicion(
        [&] {
            std::lock_guard l(nativos.m);
            return !nativos.dialogos.empty();
        },
        std::chrono::seconds(10)));
    {
        std::lock_guard l(nativos.m);
        const auto& o = nativos.dialogos[0].opciones;
        EXPECT_EQ(o.default_path, "/home/u/a.png");
        ASSERT_EQ(o.filters.size(), 2u);
        EXPECT_EQ(o.filters[0].name, "Imágenes");
        EXPECT_EQ(o.filters[0].extensions, (std::vector<std::string>{"png", "JPG", "tar.gz"}));
        EXPECT_EQ(o.filters[1].extensions, std::vector<std::string>{"*"});
    }
    nativos.responder_dialogo(std::vector<std::string>{});

    const std::string lista = "El argumento «filters» del comando dialog.open tiene que ser una lista de {name, extensions}.";
    const std::vector<CasoDeError> casos{
        {"dialog.open", {{"options", "abrir"}}, "El argumento «options» del comando dialog.open tiene que ser un objeto."},
        {"dialog.open", {{"options", {{"title", 1}}}}, "El argumento «title» del comando dialog.open tiene que ser texto."},
        {"dialog.open", {{"options", {{"multiple", "sí"}}}},
         "El argumento «multiple» del comando dialog.open tiene que ser verdadero o falso."},
        {"dialog.open", {{"options", {{"filters", "png"}}}}, lista},
        {"dialog.open", {{"options", {{"filters", {"png"}}}}}, lista},
        {"dialog.open", {{"options", {{"filters", {{{"extensions", {"png"}}}}}}}},
         "Al comando dialog.open le falta el argumento «name»."},
        {"dialog.open", {{"options", {{"filters", {{{"name", "x"}, {"extensions", {"../a"}}}}}}}},
         "La extensión «../a» del filtro «x» no vale."},
        {"dialog.open", {{"options", {{"filters", {{{"name", "x"}, {"extensions", {""}}}}}}}},
         "La extensión «» del filtro «x» no vale."},
        {"dialog.open", {{"options", {{"filters", {{{"name", "x"}, {"extensions", {"ñ"}}}}}}}},
         "La extensión «ñ» del filtro «x» no vale."},
    };
    for (const auto& c : casos) EXPECT_EQ(error(c.comando, c.args), c.error) << c.args;
    nativos.fallar = "sin pantalla";
    EXPECT_EQ(error("dialog.open"), "sin pantalla");
    EXPECT_EQ(error("dialog.open", Json::object(), "ida"), "La ventana que llamó ya no existe.");
    std::lock_guard l(nativos.m);
    EXPECT_EQ(nativos.dialogos.size(), 1u);
}

// --- opening paths -----------------------------------------------------------------------------

TEST_F(ComandosDePagina, AbrirRutasSoloAbsolutasExistentesYQueNoSeanProgramas) {
    const fs::path carpeta = carpeta_nueva("vantorel-abrir");
    const fs::path archivo = carpeta / "leeme.txt", programa = carpeta / "programa";
    for (const auto& p : {archivo, programa}) std::ofstream(p) << "x";
    nativos.programas.insert(programa);
    const std::string a = texto::utf8_de_ruta_generica(archivo), p = texto::utf8_de_ruta_generica(programa);
    const std::string falta = texto::utf8_de_ruta_generica(carpeta / "no-existe.txt");

    EXPECT_EQ(ok("opener.open_path", {{"path", a}}), nullptr);
    EXPECT_EQ(ok("opener.reveal_item_in_dir", {{"path", a}}), nullptr);
    EXPECT_EQ(ok("opener.reveal_item_in_dir", {{"path", p}}), nullptr);  // showing a program runs nothing
    {
        std::lock_guard l(nativos.m);
        EXPECT_EQ(nativos.abiertas, (std::vector<std::string>{"open:" + a, "reveal:" + a, "reveal:" + p}));
    }
    const std::vector<CasoDeError> casos{
        {"opener.open_path", {{"path", p}}, "«" + p + "» es un programa: desde una página no se ejecuta."},
        {"opener.open_path", {{"path", a}, {"with", "editor"}},
         "Elegir el programa no está permitido: se abre con el que el escritorio usa para ese tipo de archivo."},
        {"opener.open_path", {{"path", "relativo.txt"}}, "La ruta «relativo.txt» tiene que ser absoluta."},
        {"opener.open_path", {{"path", falta}}, "No existe «" + falta + "»."},
        {"opener.reveal_item_in_dir", {{"path", "relativo.txt"}}, "La ruta «relativo.txt» tiene que ser absoluta."},
        {"opener.reveal_item_in_dir", {{"path", falta}}, "No existe «" + falta + "»."},
        {"opener.reveal_item_in_dir", Json::object(), "Al comando opener.reveal_item_in_dir le falta el argumento «path»."},
    };
    for (const auto& c : casos) EXPECT_EQ(error(c.comando, c.args), c.error) << c.comando << " " << c.args;
    nativos.fallar = "nadie lo abre";
    EXPECT_EQ(error("opener.open_path", {{"path", a}}), "No se pudo abrir «" + a + "»: nadie lo abre");
    EXPECT_EQ(error("opener.reveal_item_in_dir", {{"path", a}}), "No se pudo abrir «" + a + "»: nadie lo abre");
    std::lock_guard l(nativos.m);
    EXPECT_EQ(nativos.abiertas.size(), 3u);
    fs::remove_all(carpeta);
}
