#pragma once
// What the Win32 shell does natively for the pages' image, menu, tray, dialog
// and opener commands: WIC decodes (imagenes_windows.cpp), the shell opens
// (rutas_windows.cpp), HMENUs show the menu models (menus_windows.cpp) and the
// predefined items do their work (predefinidos_windows.cpp), the notification
// area holds the pages' icons (bandejas_paginas_windows.cpp) and the common
// item dialog asks (dialogo_windows.cpp). Backend-private.
#include "platform/paginas_nativas.hpp"
#include "platform/windows/webview2_argumentos.hpp"
#include "platform/windows/webview2_carga.hpp"
#include "platform/windows/webview2_declaraciones.hpp"

#include <windows.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vantorel::windows_backend {

class ShellWindows;

// The control window's message for a page's tray icon (NOTIFYICON_VERSION_4:
// the event in the low word of lParam, the icon's id in the high one).
inline constexpr UINT MENSAJE_BANDEJA_PAGINA = WM_APP + 3;
// The ids of the pages' icons start here; the launcher's own is 1.
inline constexpr UINT PRIMER_ID_BANDEJA_PAGINA = 100;

Resultado<Imagen> decodificar_con_wic(const std::vector<std::uint8_t>& datos);

// Whether Windows would run the file rather than open it with a program.
bool es_programa(const std::filesystem::path& ruta);
Resultado<void> abrir_ruta(const std::filesystem::path& ruta);
Resultado<void> mostrar_en_carpeta(const std::filesystem::path& ruta);

// A 32-bpp top-down DIB of the picture, premultiplied as menus blend it,
// `lado` pixels a side (0: its own size); nullptr when the picture is empty or
// does not match its size.
HBITMAP mapa_de_bits(const Imagen& imagen, int lado = 0);

// A model drawn as an HMENU: the command ids of its items, the bitmaps of its
// icons, and the accelerators of what it holds. It owns all of it: a window
// showing it as its bar lets it go first.
class MenuDibujado {
public:
    // Ids from `primer_id` on; a bar is a menu bar, anything else a pop-up.
    MenuDibujado(const NodoMenu& raiz, bool barra, UINT primer_id = 1);
    ~MenuDibujado();
    MenuDibujado(const MenuDibujado&) = delete;
    MenuDibujado& operator=(const MenuDibujado&) = delete;

    HMENU menu() const { return menu_; }
    std::shared_ptr<NodoMenu> item(UINT id) const;
    // The accelerators of the enabled items with one that works (not the
    // predefined ones, which the view or the window handle themselves).
    const std::vector<ACCEL>& aceleradores() const { return aceleradores_; }

private:
    void agregar(HMENU destino, const std::shared_ptr<NodoMenu>& n);
    HMENU menu_ = nullptr;
    UINT siguiente_ = 1;
    std::map<UINT, std::shared_ptr<NodoMenu>> items_;
    std::vector<HBITMAP> mapas_;
    std::vector<ACCEL> aceleradores_;
};

// An accelerator as Windows writes it after a menu item's text ("Ctrl+Shift+K").
std::string texto_de_atajo(const Shortcut& s);

class PaginasWindows;

// A page's icon on the notification area, with an id of its own on the
// control window; it goes from the panel when the object goes.
class BandejaPaginaWindows final : public PageTrayIcon {
public:
    using Registro = std::map<UINT, BandejaPaginaWindows*>;
    BandejaPaginaWindows(HWND control, UINT id, TrayClick al_clic, std::weak_ptr<Registro> registro);
    ~BandejaPaginaWindows() override;

    Resultado<void> set_icon(const Imagen& icon) override;
    void set_menu(std::shared_ptr<NodoMenu> menu) override { menu_ = std::move(menu); }
    Resultado<void> set_tooltip(const std::optional<std::string>& text) override;
    // Windows shows no title beside an icon.
    void set_title(const std::optional<std::string>& text) override { titulo_ = text; }
    void set_visible(bool visible) override;
    Resultado<void> set_menu_on_left_click(bool on_left) override;
    // The panel takes the icon's handle: no file is written.
    Resultado<void> set_temp_dir(const std::string&) override { return {}; }

    UINT id() const { return id_; }
    // Added to the panel now, if it is to be seen.
    bool agregar();
    // An event of the panel's (WM_LBUTTONUP, WM_CONTEXTMENU…) at `donde`.
    void al_evento(PaginasWindows& paginas, UINT evento, POINT donde);

private:
    bool cambiar(UINT que);
    HWND control_;
    UINT id_;
    TrayClick al_clic_;
    std::weak_ptr<Registro> registro_;
    HICON icono_ = nullptr;
    std::wstring tooltip_;
    std::optional<std::string> titulo_;
    std::shared_ptr<NodoMenu> menu_;
    bool visible_ = true;
    bool en_el_panel_ = false;
    bool menu_con_izquierdo_ = false;
};

class PaginasWindows final : public PageNatives {
public:
    PaginasWindows(ShellWindows& shell, HWND control);
    ~PaginasWindows() override;

    Resultado<Imagen> decode_image(const std::vector<std::uint8_t>& data) override;

    void menus_changed() override;
    Resultado<void> popup_menu(const std::string& label, std::shared_ptr<NodoMenu> root,
                               std::optional<PixelPoint> at) override;
    Resultado<void> set_window_menu(const std::string& label, std::shared_ptr<NodoMenu> root) override;
    void run_predefined(const std::string& label, const std::string& name) override;

    Resultado<std::unique_ptr<PageTrayIcon>> create_tray_icon(const std::string& name, const Imagen& icon,
                                                               TrayClick on_click) override;

    Resultado<void> open_file_dialog(const std::string& label, const FileDialogOptions& options,
                                     FileDialogDone done) override;

    bool is_program(const std::filesystem::path& path) override { return es_programa(path); }
    Resultado<void> open_path(const std::filesystem::path& path) override { return abrir_ruta(path); }
    Resultado<void> reveal_path(const std::filesystem::path& path) override { return mostrar_en_carpeta(path); }

    // The shell's hooks, on the UI thread.
    // A message of the loop: true when it was a bar's accelerator, now done.
    bool atajo(MSG& msg);
    // The view of `label` came: its keys, which go to the engine's process,
    // reach the window's bar accelerators through the engine.
    void escuchar_teclas(const std::string& label, webview2::ICoreWebView2Controller* controlador);
    // WM_COMMAND of the window `label` (its bar, its accelerators).
    void al_comando(const std::string& label, UINT id);
    // WM_ENTERMENULOOP / WM_EXITMENULOOP of a window's own menus.
    void menu_de_barra(HWND hwnd, bool abierto);
    // The bar of `label` comes down (its page went, or asked for none).
    void quitar_barra(const std::string& label);
    // The window goes: what it had, and a dialog open over it.
    void ventana_se_va(const std::string& label, HWND hwnd);
    void al_clic_bandeja(WPARAM wp, LPARAM lp);
    void barra_de_tareas_creada();

    // Shows `menu` as a pop-up at `donde` (screen pixels) over `dueno`, and
    // chooses what the user chose for `label`. Runs the menu's own loop.
    void mostrar_emergente(HWND dueno, const std::string& label, const NodoMenu& raiz, POINT donde);

private:
    struct Barra {
        HWND hwnd = nullptr;
        std::shared_ptr<NodoMenu> raiz;
        std::unique_ptr<MenuDibujado> dibujo;
        HACCEL atajos = nullptr;
    };
    void dibujar_barra(const std::string& label, Barra& b);
    void soltar_barra(Barra& b, bool quitar_de_la_ventana);
    void rehacer_si_se_puede();

    // A window's frame and place before it covered its monitor.
    struct AntesDePantallaCompleta {
        LONG_PTR estilo = 0;
        WINDOWPLACEMENT lugar{};
    };
    void alternar_pantalla_completa(const std::string& label, HWND hwnd);
    std::map<std::string, AntesDePantallaCompleta> pantalla_completa_;

    struct Dialogo;
    void mostrar_dialogo(std::shared_ptr<Dialogo> d);
    void cerrar_dialogos_de(const std::string& label);

    ShellWindows& shell_;
    HWND control_;
    std::map<std::string, Barra> barras_;
    // Menus being tracked: our pop-ups (and accelerator tables being read),
    // and the windows whose bar or system menu is open.
    int menus_abiertos_ = 0;
    std::set<HWND> barras_en_uso_;
    bool menu_en_uso() const { return menus_abiertos_ > 0 || !barras_en_uso_.empty(); }
    bool rehacer_pendiente_ = false;
    // The pages' icons by id; an icon takes itself out when it goes.
    std::shared_ptr<BandejaPaginaWindows::Registro> bandejas_;
    UINT siguiente_bandeja_ = PRIMER_ID_BANDEJA_PAGINA;
    std::vector<std::shared_ptr<Dialogo>> dialogos_;
};

}  // namespace vantorel::windows_backend
