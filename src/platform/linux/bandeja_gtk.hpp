#pragma once
// Tray icons and their menus, and the icon conversion shared with the windows.
// Everything here runs on the UI thread.
#include "platform/shell.hpp"

#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

typedef struct _AppIndicator AppIndicator;

namespace vantorel::linux_backend {

// A new pixbuf holding a copy of the icon, or nullptr when its size is wrong.
GdkPixbuf* pixbuf_de(const Icon& icono);

// A session bus was given to this process (its address, or the user's bus
// socket); without one nothing may try to start a bus.
bool hay_bus_de_sesion();

class Bandeja {
public:
    // "Left" or "Right": a click that did not open the menu.
    using AlClic = std::function<void(const char* boton)>;

    // The launcher's own icon, with a fixed menu.
    static Resultado<std::unique_ptr<Bandeja>> crear(const Icon& icono, const std::vector<TrayMenuItem>& items,
                                                     Shell::MenuHandler on_menu);
    // One more icon; `nombre` tells it apart from the others on the panel.
    static Resultado<std::unique_ptr<Bandeja>> crear_con(const std::string& nombre, GdkPixbuf* icono,
                                                         AlClic al_clic);
    ~Bandeja();  // removes the icon from the panel
    Bandeja(const Bandeja&) = delete;
    Bandeja& operator=(const Bandeja&) = delete;

    Resultado<void> poner_icono(GdkPixbuf* icono);
    // Takes its own reference; nullptr: no menu.
    void poner_menu(GtkWidget* menu);
    Resultado<void> poner_ayuda(const char* texto);  // nullptr: none
    void poner_titulo(const char* texto);
    void poner_visible(bool visible);
    Resultado<void> menu_con_clic_izquierdo(bool si);
    // Where the icon's picture is written for the panel, when the panel reads
    // it from a file: a private folder made inside `base`.
    Resultado<void> poner_carpeta(const std::filesystem::path& base);

private:
    Bandeja() = default;
    Resultado<void> escribir_icono();
    void abrir_menu();
    static void al_activar(GtkStatusIcon*, gpointer yo);
    static void al_pedir_menu(GtkStatusIcon*, guint, guint, gpointer yo);

    GtkWidget* menu_ = nullptr;
    GtkWidget* menu_vacio_ = nullptr;  // the indicator needs one to show at all
    GtkStatusIcon* icono_ = nullptr;
    AppIndicator* indicador_ = nullptr;
    GdkPixbuf* pixbuf_ = nullptr;
    std::filesystem::path carpeta_;  // holds the indicator's PNG
    unsigned version_icono_ = 0;     // a new file name per picture: panels cache by name
    bool menu_izquierdo_ = true;
    AlClic al_clic_;
};

}  // namespace vantorel::linux_backend
