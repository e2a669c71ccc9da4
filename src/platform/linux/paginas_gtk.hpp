#pragma once
// What GTK 3 + WebKitGTK do natively for the pages' image, menu, tray, dialog
// and opener commands (PageNatives): GdkPixbuf decodes, the core's menu
// models are drawn as GTK menus, tray icons, the file chooser, GIO opens.
// The commands themselves, the handles and the models are the core's. UI
// thread only.
#include "platform/paginas_nativas.hpp"
#include "platform/resultado.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::linux_backend {

struct VistaGtk {
    std::string label;
    GtkWindow* ventana = nullptr;
    WebKitWebView* vista = nullptr;
};

// What the natives need from the GTK shell.
class AnfitrionGtk {
public:
    virtual ~AnfitrionGtk() = default;
    // UI thread only: the windows that exist now, in creation order.
    virtual std::vector<VistaGtk> vistas() = 0;
    // Runs `fn` on the UI thread later, in order, without waiting; false when
    // the loop is over (and `fn` never runs).
    virtual bool encargar_en_ui(std::function<void()> fn) = 0;
};

// Opens `uri` with the desktop's program for it; the error is GIO's reason.
Resultado<void> abrir_con_el_escritorio(const std::string& uri);

// A menu on show: a pop-up, a tray icon's menu or a window's menu bar.
struct VistaMenu {
    GtkWidget* contenedor;  // GtkMenu or GtkMenuBar; the entry goes when it is destroyed
    std::shared_ptr<NodoMenu> raiz;
    std::string label;                 // the window it acts on
    GtkAccelGroup* atajos = nullptr;  // a menu bar's window: accelerators work there
    bool emergente = false;
};

class NativosGtk final : public PageNatives, public std::enable_shared_from_this<NativosGtk> {
public:
    NativosGtk(AnfitrionGtk& anfitrion, Shell& shell) : anfitrion_(anfitrion), shell_(shell) {}
    ~NativosGtk() override { vaciar(); }
    NativosGtk(const NativosGtk&) = delete;
    NativosGtk& operator=(const NativosGtk&) = delete;

    // --- images (imagenes_gtk.cpp) ------------------------------------------------
    Resultado<Imagen> decode_image(const std::vector<std::uint8_t>& data) override;

    // --- menus (menus_gtk.cpp) ----------------------------------------------------
    void menus_changed() override;
    Resultado<void> popup_menu(const std::string& label, std::shared_ptr<NodoMenu> root,
                               std::optional<PixelPoint> at) override;
    Resultado<void> set_window_menu(const std::string& label, std::shared_ptr<NodoMenu> root) override;
    void run_predefined(const std::string& label, const std::string& name) override;

    // --- tray (bandeja_paginas_gtk.cpp) --------------------------------------------
    Resultado<std::unique_ptr<PageTrayIcon>> create_tray_icon(const std::string& name, const Imagen& icon,
                                                               TrayClick on_click) override;

    // --- files (archivos_gtk.cpp) --------------------------------------------------
    Resultado<void> open_file_dialog(const std::string& label, const FileDialogOptions& options,
                                     FileDialogDone done) override;
    bool is_program(const std::filesystem::path& path) override;
    Resultado<void> open_path(const std::filesystem::path& path) override;
    Resultado<void> reveal_path(const std::filesystem::path& path) override;

    // A new GtkMenu showing `raiz` in the window `label`, kept in step with the
    // model until it is destroyed. The caller owns the floating reference.
    GtkWidget* menu_en_vista(const std::shared_ptr<NodoMenu>& raiz, const std::string& label);
    // A menu item on show for the window `label` was chosen: the core says what it does.
    void elegir(const std::string& label, const std::shared_ptr<NodoMenu>& item);

    // A menu on show was destroyed.
    void dejar_de_seguir(GtkWidget* contenedor);

    // The page of `label` is gone: its menu bar and pop-ups go (paginas_gtk.cpp).
    void olvidar(const std::string& label);
    // The loop ends: every menu on show goes while GTK is still there.
    void vaciar();

private:
    // menus_gtk.cpp
    void seguir(VistaMenu v);
    void refrescar();
    void quitar_barra(const std::string& label);
    std::optional<VistaGtk> vista(const std::string& label);

    AnfitrionGtk& anfitrion_;
    Shell& shell_;
    std::vector<VistaMenu> vistas_;
    bool eligiendo_ = false;  // inside a menu item's own activation
};

}  // namespace vantorel::linux_backend
