#pragma once
// Menus a page builds, as plain data: menus, submenus and items, each with its
// handle in the page's table. A backend shows the model (a pop-up, a window's
// menu bar, a tray icon's menu), rebuilds what is on show when it changes, and
// reports the chosen item; one item may sit in several menus.
#include "paginas/imagenes.hpp"
#include "paginas/recursos.hpp"
#include "platform/atajos.hpp"
#include "platform/resultado.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

class Shell;

enum class TipoNodo { Menu, Submenu, Normal, Marcable, ConIcono, Predefinido };

struct NodoMenu {
    TipoNodo tipo = TipoNodo::Normal;
    std::uint32_t rid = 0;
    std::string dueno;                   // the window whose page made it
    std::optional<std::uint64_t> canal;  // where its activations go
    std::string id;
    std::string texto;
    std::string predefinido;  // "Separator", "Copy"…
    bool habilitado = true;
    bool marcado = false;
    std::optional<std::string> acelerador;
    std::shared_ptr<Imagen> icono;
    std::vector<std::shared_ptr<NodoMenu>> hijos;

    bool contenedor() const { return tipo == TipoNodo::Menu || tipo == TipoNodo::Submenu; }
};

// The items that do their own work (edit the page, act on the window).
struct Predefinido {
    std::string_view nombre;
    const char* texto;
    const char* atajo;  // shown only: the web view or the window does it already
};
const Predefinido* predefinido(std::string_view nombre);

// "Menu", "Submenu", "MenuItem", "CheckMenuItem", "IconMenuItem", "Predefined".
const char* nombre_tipo(TipoNodo t);
// {rid, id, kind}: how a page sees a node.
nlohmann::ordered_json descripcion(const NodoMenu& n);
// Its text, or the predefined item's own when the page gave none.
std::string texto_visible(const NodoMenu& n);
// The accelerator of a menu item: the global shortcuts' parser, with the
// menus' own error text.
Resultado<Shortcut> acelerador_de_menu(const std::string& texto);
// Whether `buscado` is `desde` or lies anywhere under it.
bool alcanza(const NodoMenu& desde, const NodoMenu* buscado);

// --- reading what a page describes ---------------------------------------------------

// {kind?, id?, text?, items?, enabled?, checked?, accelerator?, icon?, item?}:
// the node and everything new under it go into `tabla` as `label`'s, with
// `canal` for their activations. All of it stays, or none.
Resultado<std::shared_ptr<NodoMenu>> crear_menu(TablaRecursos& tabla, const std::string& label,
                                                const std::string& comando, const nlohmann::ordered_json& d,
                                                std::optional<std::uint64_t> canal);
// Puts the items of `lista` (descriptions, or handles of items already made)
// into `menu` at `posicion` (the end when absent or past it). All or none.
Resultado<void> agregar_items(TablaRecursos& tabla, const std::string& label, const std::string& comando,
                              NodoMenu& menu, const nlohmann::ordered_json& lista, std::optional<std::uint64_t> canal,
                              std::optional<std::size_t> posicion);
// menu.create_default's description: the window's usual commands, in Spanish.
nlohmann::ordered_json menu_por_defecto();

// --- choosing ---------------------------------------------------------------------------

// What choosing `item` in a menu on show for the window `label` does: a
// checkable item flips its mark (the model, then every menu on show), a
// predefined one does its own work in that window, and any other sends
// {id, rid, checked?} to the channel its page gave. UI thread only; the
// backend calls it from its menus.
void elegir_item_de_menu(Shell& shell, const std::string& label, const std::shared_ptr<NodoMenu>& item);

// --- looking nodes up and changing them ------------------------------------------------

Resultado<std::shared_ptr<NodoMenu>> nodo_menu(const TablaRecursos& tabla, const std::string& label, std::uint64_t rid);
// A menu or submenu: what has items.
Resultado<std::shared_ptr<NodoMenu>> menu_con_items(const TablaRecursos& tabla, const std::string& label,
                                                    std::uint64_t rid);
// A node with a text: neither a menu nor a separator.
Resultado<std::shared_ptr<NodoMenu>> nodo_con_texto(const TablaRecursos& tabla, const std::string& label,
                                                    std::uint64_t rid);
Resultado<void> exigir_marcable(const NodoMenu& n);
Resultado<void> exigir_icono(const NodoMenu& n);
// Anything with a text but a submenu.
Resultado<void> exigir_con_atajo(const NodoMenu& n);
Resultado<void> quitar_item(NodoMenu& menu, const std::shared_ptr<NodoMenu>& item);
// The description of the item taken out, or null when there was none there.
nlohmann::ordered_json quitar_item_en(NodoMenu& menu, std::size_t posicion);

}  // namespace vantorel
