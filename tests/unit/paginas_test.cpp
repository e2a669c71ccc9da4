// What the pages keep in the launcher, without a backend: the handle table,
// the event bus, the menu model and the images' plain-data side.
#include "paginas/bandejas.hpp"
#include "paginas/eventos.hpp"
#include "paginas/imagenes.hpp"
#include "paginas/menus.hpp"
#include "paginas/recursos.hpp"
#include "support/portatil.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <set>

using namespace vantorel;
using Json = nlohmann::ordered_json;

namespace {

bool menciona(const std::string& error, const std::string& parte) { return error.find(parte) != std::string::npos; }

// Drops a value whose destructor looks at the table: under the table's lock
// that would never return.
struct Vigia {
    TablaRecursos* tabla;
    bool* ido;
    ~Vigia() {
        (void)tabla->todos<Vigia>();
        *ido = true;
    }
};

}  // namespace

// --- handle table ----------------------------------------------------------------------

TEST(TablaRecursos, CadaHandleEsDeSuVentanaYDeSuClase) {
    TablaRecursos t;
    auto img = std::make_shared<Imagen>(Imagen{1, 1, {1, 2, 3, 4}});
    const auto rid = t.guardar("a", img);
    auto tomada = t.tomar<Imagen>("a", rid, "una imagen");
    ASSERT_TRUE(tomada) << tomada.error();
    EXPECT_EQ(tomada->get(), img.get());

    auto ajena = t.tomar<Imagen>("b", rid, "una imagen");
    ASSERT_FALSE(ajena);
    EXPECT_EQ(ajena.error(), "No hay ningún recurso con el número " + std::to_string(rid) + ".");
    auto otra_clase = t.tomar<NodoMenu>("a", rid, "un menú");
    ASSERT_FALSE(otra_clase);
    EXPECT_EQ(otra_clase.error(), "El recurso " + std::to_string(rid) + " no es un menú.");
    EXPECT_EQ(t.tomar<Imagen>("a", 999999, "una imagen").error(), "No hay ningún recurso con el número 999999.");

    // A kind the table was not written for: any core value.
    const auto texto = t.guardar("a", std::make_shared<std::string>("hola"));
    EXPECT_NE(texto, rid);
    EXPECT_EQ(**t.tomar<std::string>("a", texto, "un texto"), "hola");

    // The node learns its handle and owner.
    auto n = std::make_shared<NodoMenu>();
    const auto rid_n = t.guardar("b", n);
    EXPECT_EQ(n->rid, rid_n);
    EXPECT_EQ(n->dueno, "b");
    EXPECT_EQ(t.todos<NodoMenu>(), (std::vector<std::shared_ptr<NodoMenu>>{n}));
}

TEST(TablaRecursos, CerrarYOlvidar) {
    TablaRecursos t;
    auto img = std::make_shared<Imagen>();
    const auto a1 = t.guardar("a", img);
    const auto a2 = t.guardar("a", std::make_shared<Imagen>());
    const auto b1 = t.guardar("b", std::make_shared<Imagen>());

    EXPECT_FALSE(t.cerrar("b", a1)) << "solo su ventana lo cierra";
    EXPECT_TRUE(t.tomar<Imagen>("a", a1, "una imagen"));
    EXPECT_TRUE(t.cerrar("a", a1));
    EXPECT_FALSE(t.cerrar("a", a1));
    EXPECT_FALSE(t.tomar<Imagen>("a", a1, "una imagen"));
    EXPECT_EQ(img.use_count(), 1) << "quien lo tiene todavía lo sigue teniendo";

    t.olvidar("a");
    EXPECT_FALSE(t.tomar<Imagen>("a", a2, "una imagen"));
    EXPECT_TRUE(t.tomar<Imagen>("b", b1, "una imagen"));
    EXPECT_EQ(t.todos<Imagen>().size(), 1u);
    // Numbers are not given twice, even after a page went.
    EXPECT_GT(t.guardar("a", std::make_shared<Imagen>()), b1);
}

TEST(TablaRecursos, LoQueSaleSeSueltaFueraDelCandado) {
    TablaRecursos t;
    bool cerrado = false, olvidado = false, vaciado = false;
    const auto rid = t.guardar("a", std::make_shared<Vigia>(&t, &cerrado));
    t.guardar("b", std::make_shared<Vigia>(&t, &olvidado));
    t.guardar("c", std::make_shared<Vigia>(&t, &vaciado));
    EXPECT_TRUE(t.cerrar("a", rid));
    EXPECT_TRUE(cerrado);
    t.olvidar("b");
    EXPECT_TRUE(olvidado);
    t.vaciar();
    EXPECT_TRUE(vaciado);
}

// --- event bus ---------------------------------------------------------------------------

namespace {

struct Entregas {
    std::vector<std::tuple<std::string, std::uint64_t, Json>> vistas;
    std::set<std::string> idas;  // windows whose page is gone

    BusEventos::Entrega hook() {
        return [this](const std::string& label, std::uint64_t canal, const std::string& mensaje) {
            if (idas.count(label)) return false;
            vistas.emplace_back(label, canal, Json::parse(mensaje));
            return true;
        };
    }
};

}  // namespace

TEST(BusEventos, EmitirATodosOAUnaVentana) {
    Entregas e;
    BusEventos bus(e.hook());
    const auto id_a = bus.escuchar("a", "saludo", 7);
    const auto id_c = bus.escuchar("c", "saludo", 9);
    bus.escuchar("c", "otro", 9);

    bus.emitir("saludo", Json{{"n", 1}}, nullptr);
    const std::string a = "a";
    bus.emitir("saludo", Json{{"n", 2}}, &a);
    using V = decltype(e.vistas);
    EXPECT_EQ(e.vistas, (V{{"a", 7, Json{{"event", "saludo"}, {"payload", {{"n", 1}}}, {"id", id_a}}},
                           {"c", 9, Json{{"event", "saludo"}, {"payload", {{"n", 1}}}, {"id", id_c}}},
                           {"a", 7, Json{{"event", "saludo"}, {"payload", {{"n", 2}}}, {"id", id_a}}}}));
    // The message keeps its key order: event, payload, id.
    e.vistas.clear();
    bus.emitir("otro", nullptr, nullptr);
    ASSERT_EQ(e.vistas.size(), 1u);
    EXPECT_EQ(std::get<2>(e.vistas[0]).dump(), R"({"event":"otro","payload":null,"id":)" + std::to_string(id_c + 1) + "}");
}

TEST(BusEventos, DejarDeEscucharYPaginasIdas) {
    Entregas e;
    BusEventos bus(e.hook());
    const auto id_a = bus.escuchar("a", "x", 1);
    const auto id_b = bus.escuchar("b", "x", 2);
    bus.escuchar("c", "x", 3);

    bus.dejar_de_escuchar("b", "x", id_a);  // another window's listener: nothing
    bus.dejar_de_escuchar("a", "y", id_a);  // another name: nothing
    EXPECT_EQ(bus.oyentes("x").size(), 3u);
    bus.dejar_de_escuchar("a", "x", id_a);
    EXPECT_EQ(bus.oyentes("x").size(), 2u);

    // A page that is gone loses its listeners on the first delivery that fails.
    e.idas.insert("b");
    bus.emitir("x", 1, nullptr);
    ASSERT_EQ(e.vistas.size(), 1u);
    EXPECT_EQ(std::get<0>(e.vistas[0]), "c");
    for (const auto& o : bus.oyentes("x")) EXPECT_NE(o.id, id_b);
    EXPECT_EQ(bus.oyentes("x").size(), 1u);

    bus.olvidar("c");
    EXPECT_TRUE(bus.oyentes("x").empty());
}

TEST(BusEventos, NombresDeEvento) {
    for (const char* bueno : {"a", "saludo", "a-b/c:d_e1", "X9"}) EXPECT_TRUE(BusEventos::validar_nombre(bueno)) << bueno;
    for (const char* malo : {"", "con espacio", "ñandú", "a.b", "a\nb"}) {
        auto r = BusEventos::validar_nombre(malo);
        ASSERT_FALSE(r) << malo;
        EXPECT_TRUE(menciona(r.error(), "no vale")) << r.error();
    }
    EXPECT_EQ(BusEventos::validar_nombre("con espacio").error(),
              "El nombre de evento «con espacio» no vale: solo letras, números y los signos - / : _.");
}

// --- menu model --------------------------------------------------------------------------

namespace {

const std::string CMD = "menu.new";

std::vector<std::string> ids(const NodoMenu& m) {
    std::vector<std::string> r;
    for (const auto& h : m.hijos) r.push_back(h->id);
    return r;
}

std::shared_ptr<NodoMenu> hijo(const NodoMenu& m, const std::string& id) {
    for (const auto& h : m.hijos)
        if (h->id == id) return h;
    return nullptr;
}

}  // namespace

TEST(ModeloMenus, SeArmaYSeCambia) {
    TablaRecursos t;
    auto m = crear_menu(t, "modelo", CMD, Json{{"kind", "Menu"}, {"items", {{{"id", "a"}, {"text", "A"}}}}}, 5);
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(descripcion(**m)["kind"], "Menu");
    EXPECT_EQ(descripcion(**m)["rid"], (*m)->rid);
    NodoMenu& menu = **m;

    auto r = agregar_items(t, "modelo", "menu.append", menu,
                           Json{{{"id", "b"}, {"text", "B"}},
                                {{"kind", "Submenu"}, {"id", "sub"}, {"text", "Sub"},
                                 {"items", {{{"kind", "Predefined"}, {"item", "Copy"}}}}}},
                           std::nullopt, std::nullopt);
    ASSERT_TRUE(r) << r.error();
    ASSERT_TRUE(agregar_items(t, "modelo", "menu.insert", menu, Json{{{"id", "x"}, {"text", "X"}}}, std::nullopt, 1));
    EXPECT_EQ(ids(menu), (std::vector<std::string>{"a", "x", "b", "sub"}));
    EXPECT_EQ(hijo(menu, "a")->canal, 5u);
    EXPECT_EQ(hijo(menu, "b")->canal, std::nullopt);

    auto b = nodo_con_texto(t, "modelo", hijo(menu, "b")->rid);
    ASSERT_TRUE(b) << b.error();
    (*b)->texto = "Be";
    (*b)->habilitado = false;
    EXPECT_EQ(texto_visible(**b), "Be");
    EXPECT_EQ(texto_visible(*hijo(menu, "sub")->hijos[0]), "Copiar");
    EXPECT_EQ(quitar_item_en(menu, 1)["id"], "x");
    EXPECT_EQ(quitar_item_en(menu, 9), nullptr);
    ASSERT_TRUE(quitar_item(menu, *b));
    EXPECT_EQ(quitar_item(menu, *b).error(), "Ese ítem no está en el menú.");
    EXPECT_EQ(ids(menu), (std::vector<std::string>{"a", "sub"}));

    auto sub = hijo(menu, "sub");
    const auto antes = t.todos<NodoMenu>().size();
    const std::vector<std::pair<Json, std::string>> rechazos{
        {Json::array({sub->rid}), "dentro de sí mismo"},
        {Json::array({Json{{"kind", "Submenu"}, {"text", "S"}, {"items", {sub->rid}}}}), "dentro de sí mismo"},
        {Json::array({menu.rid}), "Un menú no puede ir dentro de otro"},
        {Json::array({Json{{"text", "Z"}, {"accelerator", "Ctrl+Nada+"}}}), "no se entiende"},
        {Json::array({Json{{"text", "ok"}}, Json{{"text", 3}}}), "tiene que ser texto"},
    };
    for (const auto& [lista, parte] : rechazos) {
        auto e = agregar_items(t, "modelo", "menu.append", *sub, lista, std::nullopt, std::nullopt);
        ASSERT_FALSE(e) << lista;
        EXPECT_TRUE(menciona(e.error(), parte)) << e.error();
    }
    EXPECT_EQ(sub->hijos.size(), 1u);
    EXPECT_EQ(t.todos<NodoMenu>().size(), antes) << "lo que falla no deja ningún handle";
}

TEST(ModeloMenus, ErroresDeLectura) {
    TablaRecursos t;
    const auto img = t.guardar("a", std::make_shared<Imagen>(Imagen{1, 1, {0, 0, 0, 0}}));
    const auto img_ajena = t.guardar("b", std::make_shared<Imagen>(Imagen{1, 1, {0, 0, 0, 0}}));
    Json hondo{{"text", "hoja"}};
    for (int i = 0; i < 17; ++i) hondo = Json{{"kind", "Submenu"}, {"text", "n"}, {"items", {hondo}}};
    const std::vector<std::pair<Json, std::string>> casos{
        {Json::array({1}), "Cada ítem de menú se describe con un objeto o con su número."},
        {Json{{"kind", "Foo"}}, "No conozco la clase de menú «Foo»."},
        {Json{{"kind", 5}}, "No conozco la clase de menú «5»."},
        {Json{{"kind", "MenuItem"}}, "Al ítem MenuItem le falta el texto («text»)."},
        {Json{{"kind", "CheckMenuItem"}, {"text", "x"}, {"checked", "si"}},
         "El argumento «checked» del comando menu.new tiene que ser verdadero o falso."},
        {Json{{"text", "x"}, {"enabled", 1}}, "El argumento «enabled» del comando menu.new tiene que ser verdadero o falso."},
        {Json{{"text", "x"}, {"id", 2}}, "El argumento «id» del comando menu.new tiene que ser texto."},
        {Json{{"kind", "Predefined"}}, "Al comando menu.new le falta el argumento «item»."},
        {Json{{"kind", "Predefined"}, {"item", "Quit"}}, "El ítem predefinido «Quit» no existe en esta plataforma."},
        {Json{{"kind", "Menu"}, {"items", {{{"kind", "Menu"}}}}}, "Un menú no puede ir dentro de otro: para eso está el submenú."},
        {Json{{"kind", "Submenu"}, {"text", "s"}, {"items", 3}}, "Los ítems de un menú van en una lista."},
        {Json{{"kind", "IconMenuItem"}, {"text", "i"}, {"icon", "x"}},
         "El argumento «icon» del comando menu.new tiene que ser el número de una imagen."},
        {Json{{"kind", "IconMenuItem"}, {"text", "i"}, {"icon", img_ajena}},
         "No hay ningún recurso con el número " + std::to_string(img_ajena) + "."},
        {Json{{"text", "x"}, {"accelerator", "Ctrl+Plus"}}, "El atajo «Ctrl+Plus» no se entiende."},
        {Json{{"kind", "Menu"}, {"items", {hondo}}}, "El menú tiene demasiados niveles."},
    };
    for (const auto& [d, error] : casos) {
        auto r = crear_menu(t, "a", CMD, d, std::nullopt);
        ASSERT_FALSE(r) << d;
        EXPECT_EQ(r.error(), error) << d;
    }
    EXPECT_TRUE(t.todos<NodoMenu>().empty());

    // The kind, when the page does not say it, comes from what it gives.
    const std::vector<std::pair<Json, std::string>> clases{
        {Json{{"text", "s"}, {"items", Json::array()}}, "Submenu"},
        {Json{{"item", "Separator"}}, "Predefined"},
        {Json{{"text", "c"}, {"checked", true}}, "CheckMenuItem"},
        {Json{{"text", "i"}, {"icon", img}}, "IconMenuItem"},
        {Json{{"text", "n"}}, "MenuItem"},
    };
    for (const auto& [d, clase] : clases) {
        auto r = crear_menu(t, "a", CMD, d, std::nullopt);
        ASSERT_TRUE(r) << d << ": " << r.error();
        auto desc = descripcion(**r);
        EXPECT_EQ(desc["kind"], clase) << d;
        const std::string prefijo = clase == "Submenu" ? "menu-" : "item-";
        EXPECT_EQ(desc["id"], prefijo + std::to_string((*r)->rid)) << d;
    }
    auto marcado = crear_menu(t, "a", CMD, Json{{"text", "n"}, {"checked", true}, {"kind", "MenuItem"}}, std::nullopt);
    ASSERT_TRUE(marcado);
    EXPECT_FALSE((*marcado)->marcado) << "solo un ítem marcable lleva marca";
    auto con_icono = crear_menu(t, "a", CMD, Json{{"text", "i"}, {"icon", img}}, std::nullopt);
    EXPECT_EQ((*con_icono)->icono, *t.tomar<Imagen>("a", img, "una imagen"));
}

TEST(ModeloMenus, UnItemEnDosMenus) {
    TablaRecursos t;
    auto item = crear_menu(t, "a", CMD, Json{{"kind", "CheckMenuItem"}, {"text", "Compartido"}}, std::nullopt);
    ASSERT_TRUE(item);
    auto uno = crear_menu(t, "a", CMD, Json{{"kind", "Menu"}, {"items", {(*item)->rid}}}, std::nullopt);
    auto dos = crear_menu(t, "a", CMD, Json{{"kind", "Menu"}, {"items", {{{"text", "otro"}}, (*item)->rid}}}, std::nullopt);
    ASSERT_TRUE(uno && dos) << (uno ? dos.error() : uno.error());
    EXPECT_EQ((*uno)->hijos[0], (*dos)->hijos[1]);
    ASSERT_TRUE(exigir_marcable(**item));
    (*item)->marcado = true;
    EXPECT_TRUE((*dos)->hijos[1]->marcado);

    ASSERT_TRUE(quitar_item(**uno, *item));
    EXPECT_EQ((*dos)->hijos.size(), 2u);
    // Closing the handle leaves the item where it is in use; the page can no longer name it.
    const auto rid = (*item)->rid;
    EXPECT_TRUE(t.cerrar("a", rid));
    EXPECT_EQ((*dos)->hijos[1]->texto, "Compartido");
    auto otra_vez = agregar_items(t, "a", "menu.append", **uno, Json::array({rid}), std::nullopt, std::nullopt);
    ASSERT_FALSE(otra_vez);
    EXPECT_TRUE(menciona(otra_vez.error(), "No hay ningún recurso")) << otra_vez.error();
    // Another window's page cannot put it in its menus either.
    auto ajeno = crear_menu(t, "b", CMD, Json{{"kind", "Menu"}, {"items", {(*dos)->rid}}}, std::nullopt);
    ASSERT_FALSE(ajeno);
}

TEST(ModeloMenus, QueAdmiteCadaNodo) {
    TablaRecursos t;
    auto m = crear_menu(t, "a", CMD, menu_por_defecto(), std::nullopt);
    ASSERT_TRUE(m) << m.error();
    ASSERT_EQ((*m)->hijos.size(), 3u);
    EXPECT_EQ(texto_visible(*(*m)->hijos[1]), "Editar");
    const auto& editar = (*m)->hijos[1]->hijos;
    ASSERT_EQ(editar.size(), 8u);
    const auto& separador = editar[2];
    const auto& normal = editar[0];

    struct Caso {
        Resultado<void> r;
        const char* error;  // nullptr: admitted
    };
    const std::vector<Caso> casos{
        {exigir_marcable(*normal), "Solo los ítems marcables (CheckMenuItem) tienen marca."},
        {exigir_icono(*normal), "Solo los ítems con ícono (IconMenuItem) tienen ícono."},
        {exigir_con_atajo(*(*m)->hijos[0]), "Un submenú no tiene atajo: sus ítems sí."},
        {exigir_con_atajo(*normal), nullptr},
    };
    for (const auto& c : casos) {
        if (!c.error) EXPECT_TRUE(c.r) << c.r.error();
        else {
            ASSERT_FALSE(c.r);
            EXPECT_EQ(c.r.error(), c.error);
        }
    }
    EXPECT_EQ(nodo_con_texto(t, "a", (*m)->rid).error(), "Un menú no tiene texto: sus submenús e ítems sí.");
    EXPECT_EQ(nodo_con_texto(t, "a", separador->rid).error(), "Un separador no tiene texto.");
    EXPECT_EQ(menu_con_items(t, "a", normal->rid).error(), "Ese recurso es un ítem: solo los menús y submenús tienen ítems.");
    EXPECT_TRUE(menu_con_items(t, "a", (*m)->hijos[2]->rid));
    auto img = t.guardar("a", std::make_shared<Imagen>());
    EXPECT_EQ(nodo_menu(t, "a", img).error(), "El recurso " + std::to_string(img) + " no es un menú ni un ítem de menú.");

    // What a predefined item shows as its accelerator is one the parser reads.
    for (const char* nombre : {"Undo", "Redo", "Cut", "Copy", "Paste", "SelectAll"}) {
        const Predefinido* p = predefinido(nombre);
        ASSERT_TRUE(p && p->atajo) << nombre;
        EXPECT_TRUE(acelerador_de_menu(p->atajo)) << nombre;
    }
    EXPECT_EQ(predefinido("Quit"), nullptr);
}

// --- images ---------------------------------------------------------------------------------

TEST(Imagenes, PixelesYDecodificacion) {
    auto mal = imagen_de_pixeles(1, 1, {1, 2, 3});
    ASSERT_FALSE(mal);
    EXPECT_EQ(mal.error(), "Una imagen de 1 × 1 lleva 4 bytes RGBA, no 3.");
    auto bien = imagen_de_pixeles(2, 1, {1, 2, 3, 4, 5, 6, 7, 8});
    ASSERT_TRUE(bien);
    EXPECT_EQ(bien->width, 2u);

    int llamadas = 0;
    DecodificadorImagenes falso = [&](const std::vector<std::uint8_t>& d) -> Resultado<Imagen> {
        ++llamadas;
        return Imagen{1, 1, {d.at(0), 0, 0, 255}};
    };
    EXPECT_EQ(decodificar_imagen(falso, {7})->rgba[0], 7);
    std::vector<std::uint8_t> enorme(MAXIMO_BYTES_IMAGEN + 1);
    EXPECT_EQ(decodificar_imagen(falso, enorme).error(), "La imagen es demasiado grande.");
    EXPECT_EQ(llamadas, 1) << "lo que es demasiado grande no llega al decodificador";

    TablaRecursos t;
    const auto rid = t.guardar("a", std::make_shared<Imagen>(*bien));
    EXPECT_TRUE(imagen_de(t, "a", Json(rid), "tray.set_icon", "icon"));
    EXPECT_EQ(imagen_de(t, "a", Json("1"), "tray.set_icon", "icon").error(),
              "El argumento «icon» del comando tray.set_icon tiene que ser el número de una imagen.");
    EXPECT_FALSE(imagen_de(t, "b", Json(rid), "tray.set_icon", "icon")) << "la imagen es de otra ventana";
}

TEST(Imagenes, SoloDeLaCarpetaDeRecursos) {
    namespace fs = std::filesystem;
    const fs::path raiz = prueba::carpeta_nueva("imagenes");
    const fs::path recursos = raiz / "bin";
    fs::create_directories(recursos / "carpeta");
    fs::create_directories(raiz / "afuera");
    auto escribir = [](const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; };
    escribir(recursos / "adentro.png", "ADENTRO");
    escribir(raiz / "afuera" / "afuera.png", "AFUERA");
    escribir(raiz / "CMakeCache.txt", "cache");
    std::error_code sin_enlace;
    fs::create_symlink(raiz / "afuera" / "afuera.png", recursos / "enlace.png", sin_enlace);
#ifndef _WIN32  // Windows may refuse links to a user without the right
    ASSERT_FALSE(sin_enlace) << sin_enlace.message();
#endif

    struct Caso {
        std::string ruta;
        std::string menciona;  // empty: it is read
    };
    const std::vector<Caso> casos{
        {"adentro.png", ""},
        {(recursos / "adentro.png").string(), ""},
        {"../bin/adentro.png", ""},
        {(raiz / "afuera" / "afuera.png").string(), "fuera de la carpeta de recursos"},
        {"enlace.png", "fuera de la carpeta de recursos"},
        {"../CMakeCache.txt", "fuera de la carpeta de recursos"},
        {".", "fuera de la carpeta de recursos"},
        {"carpeta", "«carpeta» no es un archivo."},
        {"no-existe.png", "No existe la imagen «no-existe.png»."},
    };
    for (const auto& c : casos) {
        if (sin_enlace && c.ruta == "enlace.png") continue;
        auto r = leer_de_recursos(recursos, c.ruta);
        if (c.menciona.empty()) {
            ASSERT_TRUE(r) << c.ruta << ": " << r.error();
            EXPECT_EQ(std::string(r->begin(), r->end()), "ADENTRO") << c.ruta;
        } else {
            ASSERT_FALSE(r) << c.ruta;
            EXPECT_TRUE(menciona(r.error(), c.menciona)) << c.ruta << ": " << r.error();
        }
    }
    fs::remove_all(raiz);
}

// --- tray icons of the pages -------------------------------------------------------------------

TEST(BandejasDePagina, IdsHandlesYClics) {
    struct Icono final : RecursoNativo {
        bool* ido;
        explicit Icono(bool* i) : ido(i) {}
        ~Icono() override { *ido = true; }
    };
    TablaRecursos t;
    bool quitado = false;
    auto b = std::make_shared<BandejaPagina>();
    b->nativo = std::make_unique<Icono>(&quitado);
    const auto rid = t.guardar("a", b);
    b->id = "extra";
    b.reset();

    EXPECT_EQ(id_de_bandeja_libre(t, "extra").error(), "Ya hay un ícono de bandeja «extra».");
    EXPECT_TRUE(id_de_bandeja_libre(t, "otra"));
    EXPECT_EQ(bandeja_por_id(t, "b", "extra"), nullptr) << "el ícono es de otra ventana";
    auto propia = bandeja_por_id(t, "a", "extra");
    ASSERT_NE(propia, nullptr);
    EXPECT_EQ(descripcion(*propia).dump(), R"({"rid":)" + std::to_string(rid) + R"(,"id":"extra"})");
    EXPECT_EQ(mensaje_de_clic("extra", rid, "Left"),
              R"({"type":"Click","button":"Left","id":"extra","rid":)" + std::to_string(rid) + "}");

    auto menu = crear_menu(t, "a", CMD, Json{{"kind", "Menu"}, {"items", {{{"text", "Hola"}}}}}, std::nullopt);
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu_de_bandeja(t, "a", (*menu)->rid));
    EXPECT_EQ(menu_de_bandeja(t, "a", (*menu)->hijos[0]->rid).error(),
              "Solo un menú o un submenú puede ser el menú de la bandeja.");
    EXPECT_EQ(menu_de_bandeja(t, "a", rid).error(), "El recurso " + std::to_string(rid) + " no es un menú.");

    // The icon on the panel goes with its handle.
    propia.reset();
    EXPECT_FALSE(quitado);
    EXPECT_TRUE(t.cerrar("a", rid));
    EXPECT_TRUE(quitado);
}
