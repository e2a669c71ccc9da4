#pragma once
// The desktop shell: event loop, web-view windows found by label, tray icon,
// the embedded page on the application's own origin, exit.
#include "paginas/eventos.hpp"
#include "paginas/recursos.hpp"
#include "platform/resultado.hpp"
#include "platform/ventana_nativa.hpp"
#include "puente/llamada.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantorel {

class PageNatives;  // platform/paginas_nativas.hpp
struct NodoMenu;    // paginas/menus.hpp

struct LogicalSize {
    double width = 0;
    double height = 0;
};

struct WindowOptions {
    std::string label;
    std::string url;
    std::string title;
    std::optional<LogicalSize> inner_size;
    std::optional<LogicalSize> min_inner_size;
    bool center = false;
    bool clamp_to_work_area = false;  // shrink inner_size to the monitor's work area on creation
    bool decorations = true;
    bool visible = true;
    bool skip_taskbar = false;
    bool maximized = false;
    bool focused = true;
    std::string browser_args;  // kept verbatim; the backend maps what it can
    // Windows with the same non-empty group share one web process (the
    // launcher's own pages); empty: a process of the window's own.
    std::string web_process_group;
};

// WebProcessEnded: the process that ran the window's page ended (crash, out of
// memory): the window stays, blank, until its page is loaded again.
enum class WindowEvent { CloseRequested, Destroyed, Focused, Moved, Resized, WebProcessEnded, Other };

struct Icon {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;  // width * height * 4 bytes
};

struct TrayMenuItem {
    std::string id;
    std::string text;
    bool enabled = true;
    std::optional<std::string> accelerator;
};

// Content served on the application's own origin ("/index.html").
struct EmbeddedPage {
    std::string path;                 // "/index.html"
    std::string mime;                 // "text/html"
    std::vector<std::uint8_t> gzip;   // compressed bytes
};

class Shell {
public:
    using IpcHandler = std::function<void(IpcCall call, std::shared_ptr<IpcReply> reply)>;
    using SetupHook = std::function<Resultado<void>()>;
    // Called on the UI thread; answering true prevents a requested close.
    using WindowEventHandler = std::function<bool(const std::string& label, WindowEvent event)>;
    using MenuHandler = std::function<void(const std::string& item_id)>;
    // A request from outside to end the program, by its name ("SIGTERM").
    using TerminationHandler = std::function<void(const std::string& request)>;

    virtual ~Shell() = default;

    virtual void set_window_event_handler(WindowEventHandler handler) = 0;
    // From this call on, the platform's requests to end the program (SIGTERM,
    // SIGINT and SIGHUP on POSIX) no longer end it: each one is handed to
    // `handler` on the UI thread, once the loop runs, for as long as it runs.
    virtual void set_termination_handler(TerminationHandler handler) = 0;
    // Every page call goes here, on the UI thread; the handler must not block.
    virtual void set_ipc_handler(IpcHandler handler) = 0;
    virtual void set_embedded_page(EmbeddedPage page) = 0;
    virtual void set_default_icon(Icon icon) = 0;
    virtual std::optional<Icon> default_icon() = 0;

    // Creates the event loop, runs `setup` once on the UI thread before any
    // event, then dispatches events until exit() is asked. Answers the exit
    // status, or an error when the loop could not start or setup failed.
    virtual Resultado<int> run(SetupHook setup) = 0;
    // Asks the loop to close every window, remove the tray and end with `status`.
    // Callable from any thread; never refused.
    virtual void exit(int status) = 0;
    // Runs `fn` on the UI thread (later, in order).
    virtual void run_on_ui(std::function<void()> fn) = 0;

    virtual Resultado<std::filesystem::path> resource_dir() = 0;
    // Whether the web engine can be used here: called on the UI thread once
    // the log is open and before anything starts. The error says why not; the
    // backend has already told the user.
    virtual Resultado<void> check_web_engine() { return {}; }

    // Window operations: callable from any thread; performed on the UI thread.
    virtual Resultado<void> create_window(const WindowOptions& options) = 0;
    virtual bool has_window(const std::string& label) = 0;
    virtual std::vector<std::string> window_labels() = 0;
    virtual Resultado<void> show(const std::string& label) = 0;
    virtual Resultado<void> hide(const std::string& label) = 0;
    virtual Resultado<void> unminimize(const std::string& label) = 0;
    virtual Resultado<void> center(const std::string& label) = 0;
    virtual Resultado<void> focus(const std::string& label) = 0;
    virtual Resultado<bool> is_maximized(const std::string& label) = 0;
    // Loads the window's page again at the address it last committed. Callable
    // from any thread; the load is queued on the UI thread, even from there.
    virtual Resultado<void> reload(const std::string& label) = 0;

    // A page command by name, with the page's arguments. Every page command is
    // the core's (ipc/registro_comandos.hpp) and the core no longer asks a
    // backend here: each name is answered as not available.
    virtual Resultado<std::string> platform_command(const std::string& label, const std::string& command,
                                                    const std::string& args_json) {
        (void)label;
        (void)args_json;
        return fallo("El comando " + command + " no está disponible en esta plataforma.");
    }

    // The pages' window.* and webview.* commands (and the image, menu, tray,
    // dialog and opener ones, with page_natives()): runs `work` on the UI thread
    // with the window named `label` (nullptr when there is none) and answers
    // what it answers. Callable from any thread but the UI thread's own work.
    using WindowWork = std::function<Resultado<std::string>(NativeWindow* window)>;
    virtual Resultado<std::string> with_window(const std::string& label, WindowWork work) {
        (void)label;
        (void)work;
        return fallo("Las ventanas de las páginas no están disponibles en esta plataforma.");
    }
    // Opens `uri` with the desktop's handler for its scheme; the error is the reason.
    virtual Resultado<void> open_uri(const std::string& uri) {
        (void)uri;
        return fallo("esta plataforma no abre direcciones");
    }
    // The web engine's version ("2.44.1"), for the pages' app.framework_version.
    virtual Resultado<std::string> engine_version() {
        return fallo("El motor web de esta plataforma no informa su versión.");
    }
    // The kind of package this build is installed from, as app.bundle_type answers it.
    virtual std::string bundle_type() { return ""; }

    // Delivers one message (JSON text) to a channel that a page of `label`
    // opened through its API; one channel's messages arrive in order. An error
    // when the window or the channel is gone.
    virtual Resultado<void> send_to_channel(const std::string& label, std::uint64_t channel,
                                            const std::string& message_json) {
        (void)label;
        (void)channel;
        (void)message_json;
        return fallo("Los canales hacia las páginas no están disponibles en esta plataforma.");
    }

    // Tray icon with a menu; the menu opens on a left or right click.
    virtual Resultado<void> create_tray(const Icon& icon, const std::vector<TrayMenuItem>& items,
                                        MenuHandler on_menu) = 0;

    // The numbered handles the pages hold, of every kind: the core's (an
    // offered update) and the backend's (images, menus, tray icons) share one
    // numbering and one owner per window.
    TablaRecursos& page_resources() { return page_resources_; }
    // Whether the page of `label` has the channel `channel` open now.
    virtual bool channel_open(const std::string& label, std::uint64_t channel) {
        (void)label;
        (void)channel;
        return false;
    }
    // The pages' event listeners, each reached through its page's channel.
    BusEventos& page_events() { return page_events_; }
    // What this backend draws, decodes and opens for the pages' image, menu,
    // tray, dialog and opener commands; nothing where it has none. UI thread only.
    virtual PageNatives* page_natives() { return nullptr; }
    // The menu each window shows as its menu bar, by label. UI thread only.
    std::map<std::string, std::shared_ptr<NodoMenu>>& window_menus() { return window_menus_; }
    // The page of `label` is gone (replaced, or its window closed): its
    // listeners, its window menu and its handles go with it. The backend takes
    // down what it had on show for it first. UI thread only.
    void forget_page(const std::string& label) {
        page_events_.olvidar(label);
        window_menus_.erase(label);
        page_resources_.olvidar(label);
    }

private:
    TablaRecursos page_resources_;
    std::map<std::string, std::shared_ptr<NodoMenu>> window_menus_;
    BusEventos page_events_{[this](const std::string& label, std::uint64_t canal, const std::string& mensaje) {
        return send_to_channel(label, canal, mensaje).has_value();
    }};
};

}  // namespace vantorel
