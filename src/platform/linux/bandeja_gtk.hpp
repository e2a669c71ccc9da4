#pragma once
// Tray icon and its menu, and the icon conversion shared with the windows.
// Everything here runs on the UI thread.
#include "platform/shell.hpp"

#include <gtk/gtk.h>

#include <filesystem>
#include <memory>
#include <vector>

typedef struct _AppIndicator AppIndicator;

namespace vantorel::linux_backend {

// A new pixbuf holding a copy of the icon, or nullptr when its size is wrong.
GdkPixbuf* pixbuf_de(const Icon& icono);

class Bandeja {
public:
    static Resultado<std::unique_ptr<Bandeja>> crear(const Icon& icono, const std::vector<TrayMenuItem>& items,
                                                     Shell::MenuHandler on_menu);
    ~Bandeja();  // removes the icon from the panel
    Bandeja(const Bandeja&) = delete;
    Bandeja& operator=(const Bandeja&) = delete;

private:
    Bandeja() = default;
    void abrir_menu();
    static void al_activar(GtkStatusIcon*, gpointer yo);
    static void al_pedir_menu(GtkStatusIcon*, guint, guint, gpointer yo);

    GtkWidget* menu_ = nullptr;
    GtkStatusIcon* icono_ = nullptr;
    AppIndicator* indicador_ = nullptr;
    std::filesystem::path carpeta_;  // holds the indicator's PNG
};

}  // namespace vantorel::linux_backend
