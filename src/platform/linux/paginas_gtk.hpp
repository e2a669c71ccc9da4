#pragma once
// What the pages make and keep in the launcher, on GTK: the core's handle
// table and event bus (the shell's), and the menus on show. All of it belongs to the window
// whose page made it and goes with that page (a reload, a navigation) or its
// window. UI thread only.
#include "paginas/bandejas.hpp"
#include "paginas/eventos.hpp"
#include "paginas/imagenes.hpp"
#include "paginas/menus.hpp"
#include "paginas/recursos.hpp"
#include "platform/resultado.hpp"

#include <gtk/gtk.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::linux_backend {

class AnfitrionGtk;
struct VistaGtk;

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
    EstadoPaginas(AnfitrionGtk& a, TablaRecursos& tabla, BusEventos& bus);
    ~EstadoPaginas();
    EstadoPaginas(const EstadoPaginas&) = delete;
    EstadoPaginas& operator=(const EstadoPaginas&) = delete;

    AnfitrionGtk& anfitrion;
    TablaRecursos& recursos;  // the shell's, shared with the core
    BusEventos& eventos;      // the shell's, shared with the core

    // --- menus on show -----------------------------------------------------------
    std::vector<VistaMenu> vistas;
    std::map<std::string, std::shared_ptr<NodoMenu>> menus_de_ventana;  // by window label

    // The page of `label` is gone (replaced, or its window closed).
    void olvidar(const std::string& label);
    // The loop ends: everything goes while GTK is still there.
    void vaciar();
};

// --- images (imagenes_gtk.cpp) ----------------------------------------------------

// The core's decoder hook on GdkPixbuf.
Resultado<Imagen> decodificar_con_gdk(const std::vector<std::uint8_t>& datos);
// A pixbuf of an image: pixbuf_de in bandeja_gtk.hpp (Imagen is Icon).

// --- menus (menus_gtk.cpp) ---------------------------------------------------------

// A new GtkMenu showing `raiz` in the window `label`, kept in step with the
// model until it is destroyed. The caller owns the floating reference.
GtkWidget* menu_en_vista(EstadoPaginas& e, const std::shared_ptr<NodoMenu>& raiz, const std::string& label);
// Rebuilds every menu on show from the model.
void refrescar_menus(EstadoPaginas& e);
// Takes the menu bar out of the window `label`, if it has one.
void quitar_barra(EstadoPaginas& e, const std::string& label);
// `raiz` as a pop-up in the window `v`, at `donde` (logical pixels in the
// window) or at the pointer.
Resultado<void> mostrar_emergente(EstadoPaginas& e, const VistaGtk& v, const std::shared_ptr<NodoMenu>& raiz,
                                  std::optional<GdkPoint> donde);
// `raiz` as the menu bar at the top of the window `v`, replacing its bar.
void poner_barra(EstadoPaginas& e, const VistaGtk& v, const std::shared_ptr<NodoMenu>& raiz);

}  // namespace vantorel::linux_backend
