#pragma once
// What the pages make and keep in the launcher: numbered handles to images,
// menus and their items and tray icons, event listeners, and the menus on
// show. Everything belongs to the window whose page made it and goes with that
// page (a reload, a navigation) or its window. UI thread only.
#include "platform/resultado.hpp"

#include <gtk/gtk.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vantorel::linux_backend {

class AnfitrionGtk;
class Bandeja;

struct ImagenGtk {
    explicit ImagenGtk(GdkPixbuf* p) : pixbuf(p) {}  // takes the reference
    ~ImagenGtk() { g_object_unref(pixbuf); }
    ImagenGtk(const ImagenGtk&) = delete;
    ImagenGtk& operator=(const ImagenGtk&) = delete;
    GdkPixbuf* pixbuf;  // 8-bit RGBA
};

enum class TipoNodo { Menu, Submenu, Normal, Marcable, ConIcono, Predefinido };

// A menu, a submenu or an item. The model: what is on show is built from it
// and rebuilt when it changes, so one item may sit in several menus.
struct NodoMenu {
    TipoNodo tipo = TipoNodo::Normal;
    std::uint32_t rid = 0;
    std::string dueno;                  // the window whose page made it
    std::optional<std::uint64_t> canal;  // where its activations go
    std::string id;
    std::string texto;
    std::string predefinido;  // "Separator", "Copy"…
    bool habilitado = true;
    bool marcado = false;
    std::optional<std::string> acelerador;
    std::shared_ptr<ImagenGtk> icono;
    std::vector<std::shared_ptr<NodoMenu>> hijos;

    bool contenedor() const { return tipo == TipoNodo::Menu || tipo == TipoNodo::Submenu; }
};

struct BandejaPagina {
    BandejaPagina();
    ~BandejaPagina();
    std::uint32_t rid = 0;
    std::string dueno;
    std::string id;
    std::optional<std::uint64_t> canal;  // where its clicks go
    std::unique_ptr<Bandeja> bandeja;
    std::shared_ptr<NodoMenu> menu;
};

using Recurso = std::variant<std::shared_ptr<ImagenGtk>, std::shared_ptr<NodoMenu>, std::shared_ptr<BandejaPagina>>;

struct Oyente {
    std::uint64_t id;
    std::string label;
    std::string evento;
    std::uint64_t canal;
};

// A menu on show: a pop-up, a tray icon's menu or a window's menu bar.
struct VistaMenu {
    GtkWidget* contenedor;  // GtkMenu or GtkMenuBar; the entry goes when it is destroyed
    std::shared_ptr<NodoMenu> raiz;
    std::string label;                 // the window it acts on
    GtkAccelGroup* atajos = nullptr;  // a menu bar's window: accelerators work there
    bool emergente = false;
};

class EstadoPaginas : public std::enable_shared_from_this<EstadoPaginas> {
public:
    explicit EstadoPaginas(AnfitrionGtk& a) : anfitrion(a) {}
    ~EstadoPaginas();
    EstadoPaginas(const EstadoPaginas&) = delete;
    EstadoPaginas& operator=(const EstadoPaginas&) = delete;

    AnfitrionGtk& anfitrion;

    // --- handles -------------------------------------------------------------
    std::uint32_t guardar(const std::string& dueno, Recurso r);
    // The handle of `label`'s page, of the kind asked for.
    template <class T>
    Resultado<std::shared_ptr<T>> tomar(const std::string& label, std::uint64_t rid, const char* que) {
        auto it = recursos_.find(rid);
        if (it == recursos_.end() || it->second.dueno != label)
            return fallo("No hay ningún recurso con el número " + std::to_string(rid) + ".");
        auto* p = std::get_if<std::shared_ptr<T>>(&it->second.recurso);
        if (!p) return fallo("El recurso " + std::to_string(rid) + " no es " + que + ".");
        return *p;
    }
    bool cerrar(const std::string& label, std::uint64_t rid);
    std::vector<std::shared_ptr<BandejaPagina>> bandejas();

    // --- event listeners -------------------------------------------------------
    std::uint64_t escuchar(const std::string& label, const std::string& evento, std::uint64_t canal);
    void dejar_de_escuchar(const std::string& label, const std::string& evento, std::uint64_t id);
    // Those of `evento`; of one window when `solo_label` is given.
    std::vector<Oyente> oyentes(const std::string& evento, const std::string* solo_label) const;
    void quitar_oyente(std::uint64_t id);

    // --- menus on show -----------------------------------------------------------
    std::vector<VistaMenu> vistas;
    std::map<std::string, std::shared_ptr<NodoMenu>> menus_de_ventana;  // by window label

    // The page of `label` is gone (replaced, or its window closed).
    void olvidar(const std::string& label);
    // The loop ends: everything goes while GTK is still there.
    void vaciar();

private:
    struct Entrada {
        std::string dueno;
        Recurso recurso;
    };
    std::map<std::uint64_t, Entrada> recursos_;
    std::uint32_t ultimo_recurso_ = 0;
    std::vector<Oyente> oyentes_;
    std::uint64_t ultimo_oyente_ = 0;
};

// --- menus (menus_gtk.cpp) ---------------------------------------------------------

// A new GtkMenu showing `raiz` in the window `label`, kept in step with the
// model until it is destroyed. The caller owns the floating reference.
GtkWidget* menu_en_vista(EstadoPaginas& e, const std::shared_ptr<NodoMenu>& raiz, const std::string& label);
// Rebuilds every menu on show from the model.
void refrescar_menus(EstadoPaginas& e);
// Takes the menu bar out of the window `label`, if it has one.
void quitar_barra(EstadoPaginas& e, const std::string& label);

}  // namespace vantorel::linux_backend
