#pragma once
// What a backend does natively for the pages' image, menu, tray, dialog and
// opener commands. The core reads the commands' arguments, keeps the models
// and the handles, checks, shapes the answers and words the errors; these
// hooks only decode, draw, ask the user and open. Every call comes on the UI
// thread, and every callback a backend makes goes there too.
#include "paginas/bandejas.hpp"
#include "paginas/imagenes.hpp"
#include "paginas/menus.hpp"
#include "platform/resultado.hpp"
#include "platform/ventana_nativa.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantorel {

// The icon on the panel behind a page's tray handle; it goes with the handle.
class PageTrayIcon : public RecursoNativo {
public:
    virtual Resultado<void> set_icon(const Imagen& icon) = 0;
    // The menu it opens, shown as the model stands and kept in step with it
    // through menus_changed(); nullptr: none.
    virtual void set_menu(std::shared_ptr<NodoMenu> menu) = 0;
    // Nothing takes the text away.
    virtual Resultado<void> set_tooltip(const std::optional<std::string>& text) = 0;
    virtual void set_title(const std::optional<std::string>& text) = 0;
    virtual void set_visible(bool visible) = 0;
    // Whether a left click opens the menu too (a right click always does).
    virtual Resultado<void> set_menu_on_left_click(bool on_left) = 0;
    // Where the icon's picture is written, where the panel reads files.
    virtual Resultado<void> set_temp_dir(const std::string& path) = 0;
};

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;  // without the dot ("png"), or "*"; already checked
};

struct FileDialogOptions {
    std::string title;
    bool directory = false;
    bool multiple = false;
    std::vector<FileFilter> filters;
    std::optional<std::string> default_path;  // a folder, a file, or a file to be in a folder; may not exist
};

// What the dialog answers when its window goes before the user chose.
inline constexpr const char* DIALOGO_SIN_VENTANA = "La ventana del diálogo se cerró antes de elegir.";

// The paths chosen, none when the user cancelled; or why the dialog went
// without an answer (its window closed: DIALOGO_SIN_VENTANA).
using FileDialogDone = std::function<void(Resultado<std::vector<std::string>> chosen)>;

// A click on a page's tray icon that did not open its menu: "Left", "Right", "Middle".
using TrayClick = std::function<void(const char* button)>;

class PageNatives {
public:
    virtual ~PageNatives() = default;

    // --- images ----------------------------------------------------------------
    // Encoded bytes (PNG, JPEG, ICO…) to 8-bit RGBA. Never holds a picture
    // wider or taller than MAXIMO_LADO_IMAGEN whole: it answers
    // imagen_demasiado_grande() instead, and imagen_ilegible(…) for bytes it cannot read.
    virtual Resultado<Imagen> decode_image(const std::vector<std::uint8_t>& data) = 0;

    // --- menus -----------------------------------------------------------------
    // Choosing an item of a menu on show calls elegir_item_de_menu (paginas/menus.hpp)
    // with the window the menu was shown for.
    // The models changed: every menu on show is rebuilt from them. It may come
    // from inside a menu's own activation: a backend that cannot rebuild a
    // menu there defers it.
    virtual void menus_changed() = 0;
    // `root` as a pop-up over the window `label`, at `at` (logical pixels from
    // the window's inner origin) or at the pointer.
    virtual Resultado<void> popup_menu(const std::string& label, std::shared_ptr<NodoMenu> root,
                                       std::optional<PixelPoint> at) = 0;
    // `root` as the menu bar at the top of the window `label`, replacing the
    // one it had; nullptr takes the bar out. Its accelerators work in that window.
    virtual Resultado<void> set_window_menu(const std::string& label, std::shared_ptr<NodoMenu> root) = 0;
    // A predefined item's own work ("Copy", "Minimize", "CloseWindow"…) in the
    // window `label`; a name the backend cannot do is ignored.
    virtual void run_predefined(const std::string& label, const std::string& name) = 0;

    // --- tray ------------------------------------------------------------------
    // A new icon on the panel, named `name` among the desktop's icons, showing
    // `icon`, visible, with no menu.
    virtual Resultado<std::unique_ptr<PageTrayIcon>> create_tray_icon(const std::string& name, const Imagen& icon,
                                                                       TrayClick on_click) = 0;

    // --- the file-open dialog ------------------------------------------------------
    // Modal to the window `label`. Answers once the dialog is on screen (or why
    // it is not); `done` runs exactly once, later, when the user answers or the
    // window goes.
    virtual Resultado<void> open_file_dialog(const std::string& label, const FileDialogOptions& options,
                                             FileDialogDone done) = 0;

    // --- opening paths ----------------------------------------------------------
    // The core has checked that `path` is absolute and exists.
    // Whether opening it would run it (a program, a script, a launcher file).
    virtual bool is_program(const std::filesystem::path& path) = 0;
    // With the desktop's program for that kind of file; the error is the reason.
    virtual Resultado<void> open_path(const std::filesystem::path& path) = 0;
    // Shows it selected in the file manager, or opens its folder.
    virtual Resultado<void> reveal_path(const std::filesystem::path& path) = 0;
};

}  // namespace vantorel
