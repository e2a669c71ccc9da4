#pragma once
// The GTK shell's insides, shared by the files that make it up: the UI-thread
// executor (hilo_ui_gtk.cpp), the windows (ventanas_gtk.cpp), the WebKit side
// of the bridge (puente_webkit.cpp) and the application's own scheme
// (esquema_propio_gtk.cpp). Backend-private.
#include "platform/linux/bandeja_gtk.hpp"
#include "platform/linux/paginas_gtk.hpp"
#include "platform/linux/shell_gtk.hpp"
#include "platform/ejecutor_ui.hpp"
#include "puente/puente.hpp"

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vantorel::linux_backend {

void avisar(const std::string& mensaje);

class ShellLinux;

// What a signal handler needs to find its window again.
struct Enlace {
    ShellLinux* shell;
    std::string label;
};

struct Ventana {
    std::string label;
    std::string browser_args;
    std::string grupo_proceso;  // WindowOptions::web_process_group
    GtkWidget* ventana = nullptr;
    WebKitWebView* vista = nullptr;
    WebKitUserContentManager* contenido = nullptr;  // owned by the view
    std::optional<GdkRectangle> geometria;           // last configure, for Moved/Resized
};

class ShellLinux final : public ShellGtk,
                         public AnfitrionGtk,
                         public puente::Motor,
                         public std::enable_shared_from_this<ShellLinux> {
public:
    // After construction, once a shared_ptr owns the shell.
    void iniciar_puente();

    // --- Shell (shell_gtk.cpp) ---------------------------------------------
    void set_window_event_handler(WindowEventHandler handler) override;
    void set_termination_handler(TerminationHandler handler) override;
    void set_ipc_handler(IpcHandler handler) override;
    void set_embedded_page(EmbeddedPage page) override;
    void set_default_icon(Icon icon) override;
    std::optional<Icon> default_icon() override;
    Resultado<std::filesystem::path> resource_dir() override;
    Resultado<std::string> engine_version() override;
    // The launcher is installed from a Debian package.
    std::string bundle_type() override { return "deb"; }
    Resultado<void> send_to_channel(const std::string& label, std::uint64_t channel,
                                    const std::string& message_json) override;
    Resultado<void> create_tray(const Icon& icon, const std::vector<TrayMenuItem>& items,
                                MenuHandler on_menu) override;

    // --- the pages' window commands (ventana_nativa_gtk.cpp) ------------------
    Resultado<std::string> with_window(const std::string& label, WindowWork work) override;
    Resultado<void> open_uri(const std::string& uri) override;

    // --- executor (hilo_ui_gtk.cpp) -----------------------------------------
    Resultado<int> run(SetupHook setup) override;
    void exit(int status) override;
    void run_on_ui(std::function<void()> fn) override;
    bool en_hilo_ui() override;
    bool encargar_en_ui(std::function<void()> fn) override;
    // Runs `fn` on the UI thread and waits for its answer (directly when already there).
    Resultado<std::string> correr_en_ui(std::function<Resultado<std::string>()> fn);
    std::optional<std::string> fuera_de_servicio() override;

    // --- windows (ventanas_gtk.cpp) -----------------------------------------
    Resultado<void> create_window(const WindowOptions& options) override;
    bool has_window(const std::string& label) override;
    std::vector<std::string> window_labels() override;
    std::optional<std::string> browser_args(const std::string& label) override;
    Resultado<void> show(const std::string& label) override;
    Resultado<void> hide(const std::string& label) override;
    Resultado<void> unminimize(const std::string& label) override;
    Resultado<void> center(const std::string& label) override;
    Resultado<void> focus(const std::string& label) override;
    Resultado<bool> is_maximized(const std::string& label) override;
    Resultado<void> reload(const std::string& label) override;
    std::vector<VistaGtk> vistas() override;

    // --- the pages' natives (puente_webkit.cpp) --------------------------------
    PageNatives* page_natives() override;

    // --- bridge (puente_webkit.cpp) -----------------------------------------
    bool channel_open(const std::string& label, std::uint64_t channel) override;
    void inyectar(const std::string& label, const puente::ScriptPagina& script) override;
    void publicar(const std::string& label, const std::string& texto,
                  std::function<void(bool entregado)> hecho) override;

private:
    // executor
    static gboolean despachar(gpointer datos);
    static gboolean al_recibir_senal(gpointer datos);
    void despertar();

    template <class T>
    Resultado<T> en_ui(std::function<Resultado<T>()> fn) {
        return ejecutor_.en_ui<T>(std::move(fn));
    }

    template <class T>
    Resultado<T> con_ventana(const std::string& label, std::function<Resultado<T>(Ventana&)> fn);

    // windows (UI thread)
    Ventana* buscar(const std::string& label);
    Resultado<void> crear_ventana(const WindowOptions& o);
    WebKitWebView* nueva_vista(const WindowOptions& o, WebKitUserContentManager* contenido);
    void conectar(gpointer objeto, const char* senal, GCallback fn, const std::string& label);
    void aplicar_icono();
    void cerrar_todo();
    bool pedir_cierre(const std::string& label);
    bool notificar(const std::string& label, WindowEvent evento);
    void olvidar(const std::string& label);
    // The page of `label` is gone: what it had on show first, then the core's state of it.
    void olvidar_pagina(const std::string& label);
    void recargar(const std::string& label);
    static gboolean al_pedir_cierre(GtkWidget*, GdkEvent*, gpointer datos);
    static void al_destruir(GtkWidget*, gpointer datos);
    static gboolean al_enfocar(GtkWidget*, GdkEvent*, gpointer datos);
    static gboolean al_configurar(GtkWidget*, GdkEventConfigure* ev, gpointer datos);
    static void al_cerrar_pagina(WebKitWebView*, gpointer datos);
    static void al_terminar_proceso_web(WebKitWebView*, WebKitWebProcessTerminationReason motivo, gpointer datos);

    // bridge (UI thread)
    void preparar_puente(WebKitUserContentManager* contenido, const std::string& label);
    void pagina_nueva(const std::string& label);
    static gboolean al_recibir_llamada(WebKitUserContentManager*, JSCValue* valor, WebKitScriptMessageReply* r,
                                       gpointer datos);
    static void al_cambiar_carga(WebKitWebView* vista, WebKitLoadEvent evento, gpointer datos);
    static void al_cambiar_uri(WebKitWebView* vista, GParamSpec*, gpointer datos);

    // own scheme (UI thread)
    WebKitWebContext* contexto_web();
    static void servir_propio(WebKitURISchemeRequest* pedido, gpointer datos);

    EjecutorUi ejecutor_{[this] { despertar(); }};
    std::mutex m_;
    std::optional<int> estado_salida_;
    WindowEventHandler manejador_;
    TerminationHandler manejador_cierre_;
    bool senales_atrapadas_ = false;
    std::optional<EmbeddedPage> pagina_;
    std::optional<Icon> icono_;
    std::vector<std::unique_ptr<Ventana>> ventanas_;  // pointers are UI-thread only
    std::shared_ptr<puente::Puente> puente_;

    // UI thread only.
    WebKitWebContext* contexto_web_ = nullptr;
    std::unique_ptr<Bandeja> bandeja_;
    std::shared_ptr<NativosGtk> nativos_;
};

template <class T>
Resultado<T> ShellLinux::con_ventana(const std::string& label, std::function<Resultado<T>(Ventana&)> fn) {
    return en_ui<T>([this, label, fn = std::move(fn)]() -> Resultado<T> {
        Ventana* v;
        {
            std::lock_guard l(m_);
            v = buscar(label);
        }
        if (!v) return fallo(fmt::format("no hay ninguna ventana con la etiqueta \"{}\"", label));
        return fn(*v);
    });
}

}  // namespace vantorel::linux_backend
