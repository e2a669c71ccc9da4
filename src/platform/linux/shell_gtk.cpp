// GTK 3 + WebKitGTK shell: the loop, web-view windows by label, the embedded
// page on the application's own scheme, the page-to-launcher bridge, the tray
// and exit.
#include "platform/linux/shell_gtk.hpp"

#include "platform/linux/bandeja_gtk.hpp"
#include "platform/linux/comandos_gtk.hpp"
#include "platform/linux/entrega_hilos.hpp"
#include "platform/linux/paginas_gtk.hpp"
#include "platform/linux/plataforma_linux.hpp"
#include "shell/registro.hpp"

#include <fmt/format.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <signal.h>
#include <sstream>
#include <thread>

namespace vantorel::embebidos {
extern const unsigned char PUENTE_API_JS[];  // src/platform/linux/js/api.js
extern const std::size_t PUENTE_API_JS_TAMANO;
extern const unsigned char PUENTE_RELAY_JS[];  // src/platform/linux/js/relay.js
extern const std::size_t PUENTE_RELAY_JS_TAMANO;
}  // namespace vantorel::embebidos

namespace vantorel::linux_backend {
namespace {

constexpr const char* SIN_ARRANCAR = "la interfaz todavía no arrancó";
constexpr const char* TERMINADA = "la interfaz ya terminó";
constexpr std::string_view AUTOPLAY_SIN_GESTO = "--autoplay-policy=no-user-gesture-required";

// The bridge: the message handler and the relay live in a script world of
// their own, out of reach of the pages' scripts.
constexpr const char* CANAL_PUENTE = "vantorel";
constexpr const char* MUNDO_PUENTE = "vantorel-puente";
constexpr const char* SIN_RESPUESTA = "El comando terminó sin dar una respuesta.";
constexpr const char* SIN_MANEJADOR = "El launcher todavía no atiende comandos.";
constexpr const char* SIN_VENTANA = "La ventana que llamó ya no existe.";
constexpr const char* RESPUESTA_NO_JSON = "La respuesta del comando no es JSON válido.";

// Channels to the pages. A page opens one through its relay (a notice, not a
// command: it grants nothing) and hands its number to a command; what the
// launcher sends is handed to the page by an event the relay's world raises.
// A page cannot hold more than this many at once.
constexpr std::size_t MAXIMO_CANALES = 4096;
constexpr const char* ENTREGA_EN_PAGINA = R"(
const ev = new CustomEvent('vantorel:mensaje', {detail: texto, cancelable: true});
return !document.dispatchEvent(ev);
)";

std::string texto_embebido(const unsigned char* datos, std::size_t largo) {
    return std::string(reinterpret_cast<const char*>(datos), largo);
}

// The command name and its arguments (a JSON object, as text) of a bridge message.
Resultado<std::pair<std::string, std::string>> leer_mensaje(JSCValue* valor) {
    constexpr const char* NO_OBJETO = "El mensaje del puente no es un objeto JSON.";
    if (!jsc_value_is_object(valor)) return fallo(NO_OBJETO);
    gchar* texto = jsc_value_to_json(valor, 0);
    if (!texto) return fallo(NO_OBJETO);
    auto j = nlohmann::ordered_json::parse(texto, nullptr, false);
    g_free(texto);
    if (j.is_discarded() || !j.is_object()) return fallo(NO_OBJETO);
    auto cmd = j.find("cmd");
    if (cmd == j.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty())
        return fallo("El mensaje del puente no trae el nombre del comando.");
    std::string comando = cmd->get<std::string>();
    // Arguments of any shape go on: the permission check comes before reading
    // them, so a window that may call nothing learns nothing more.
    auto args = j.find("args");
    if (args == j.end()) return std::pair{std::move(comando), std::string("null")};
    return std::pair{std::move(comando), args->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

std::string minusculas(const char* s) {
    if (!s) return {};
    gchar* m = g_ascii_strdown(s, -1);
    std::string r(m);
    g_free(m);
    return r;
}

// Scheme, host and port of an address, lower case; nothing when it does not parse.
struct Origen {
    std::string esquema;
    std::string host;
    int puerto = -1;
    bool operator==(const Origen&) const = default;
};

std::optional<Origen> origen_de(const char* direccion) {
    GUri* uri = g_uri_parse(direccion, GUriFlags(G_URI_FLAGS_ENCODED | G_URI_FLAGS_SCHEME_NORMALIZE), nullptr);
    if (!uri) return std::nullopt;
    Origen o{minusculas(g_uri_get_scheme(uri)), minusculas(g_uri_get_host(uri)), g_uri_get_port(uri)};
    g_uri_unref(uri);
    return o;
}

// The parts of the top page's address that the permission check reads.
void completar_pagina(IpcCall& c) {
    GUri* uri = g_uri_parse(c.page_url.c_str(), G_URI_FLAGS_ENCODED, nullptr);
    if (!uri) return;  // no page yet: empty parts, which no permission covers
    c.scheme = minusculas(g_uri_get_scheme(uri));
    c.host = minusculas(g_uri_get_host(uri));
    const int puerto = g_uri_get_port(uri);
    if (puerto >= 0 && puerto <= 65535) c.port = static_cast<std::uint16_t>(puerto);
    c.path = g_uri_get_path(uri);
    c.own_origin = c.scheme == ESQUEMA_PROPIO;
    g_uri_unref(uri);
}

void avisar(const std::string& mensaje) { registro::logger_de("plataforma_linux")->warn("{}", mensaje); }

// A relay's notice that its page opened or closed a channel: {"canal_abierto": n}
// or {"canal_cerrado": n}. Nothing when the message is something else.
struct AvisoCanal {
    bool abierto;
    std::uint64_t canal;
};

std::optional<AvisoCanal> leer_aviso_canal(JSCValue* valor) {
    if (!jsc_value_is_object(valor)) return std::nullopt;
    gchar* texto = jsc_value_to_json(valor, 0);
    if (!texto) return std::nullopt;
    auto j = nlohmann::json::parse(texto, nullptr, false);
    g_free(texto);
    if (!j.is_object() || j.size() != 1) return std::nullopt;
    for (const bool abierto : {true, false}) {
        auto it = j.find(abierto ? "canal_abierto" : "canal_cerrado");
        if (it == j.end()) continue;
        if (it->is_number_unsigned()) return AvisoCanal{abierto, it->get<std::uint64_t>()};
        if (it->is_number_float() && it->get<double>() >= 0 && it->get<double>() < 9007199254740992.0 &&
            std::floor(it->get<double>()) == it->get<double>())
            return AvisoCanal{abierto, static_cast<std::uint64_t>(it->get<double>())};
    }
    return std::nullopt;
}

bool tiene_argumento(const std::string& argumentos, std::string_view buscado) {
    std::istringstream in(argumentos);
    std::string a;
    while (in >> a)
        if (a == buscado) return true;
    return false;
}

Resultado<std::string> descomprimir_gzip(const std::vector<std::uint8_t>& datos) {
    GZlibDecompressor* d = g_zlib_decompressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP);
    std::string salida;
    char buf[16384];
    std::size_t pos = 0;
    for (;;) {
        gsize leidos = 0, escritos = 0;
        GError* err = nullptr;
        GConverterResult r = g_converter_convert(G_CONVERTER(d), datos.data() + pos, datos.size() - pos, buf,
                                                 sizeof buf, G_CONVERTER_INPUT_AT_END, &leidos, &escritos, &err);
        if (r == G_CONVERTER_ERROR) {
            std::string texto = fmt::format("la página embebida no se pudo descomprimir: {}", err->message);
            g_error_free(err);
            g_object_unref(d);
            return fallo(texto);
        }
        pos += leidos;
        salida.append(buf, escritos);
        if (r == G_CONVERTER_FINISHED) break;
        if (leidos == 0 && escritos == 0) {
            g_object_unref(d);
            return fallo("la página embebida está cortada");
        }
    }
    g_object_unref(d);
    return salida;
}

// The work area of the monitor under the pointer: where a centred window opens.
GdkRectangle area_de_trabajo() {
    GdkDisplay* pantalla = gdk_display_get_default();
    GdkMonitor* monitor = nullptr;
    if (GdkSeat* seat = gdk_display_get_default_seat(pantalla)) {
        if (GdkDevice* puntero = gdk_seat_get_pointer(seat)) {
            int x = 0, y = 0;
            gdk_device_get_position(puntero, nullptr, &x, &y);
            monitor = gdk_display_get_monitor_at_point(pantalla, x, y);
        }
    }
    if (!monitor) monitor = gdk_display_get_primary_monitor(pantalla);
    if (!monitor) monitor = gdk_display_get_monitor(pantalla, 0);
    GdkRectangle area{0, 0, 0, 0};
    if (monitor) gdk_monitor_get_workarea(monitor, &area);
    return area;
}

std::string nombre_del_ejecutable() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("vantorel") : exe.filename().string();
}

class ShellLinux;

// What a signal handler needs to find its window again.
struct Enlace {
    ShellLinux* shell;
    std::string label;
};

void liberar_enlace(gpointer datos, GClosure*) { delete static_cast<Enlace*>(datos); }

// The requests to end the program that the launcher turns into a quit: a
// session logout (SIGHUP, then SIGTERM), `kill`, Ctrl+C in a terminal.
struct SenalCierre {
    int numero;
    const char* nombre;
};
constexpr SenalCierre SENALES_CIERRE[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};

struct Ventana {
    std::string label;
    std::string browser_args;
    GtkWidget* ventana = nullptr;
    WebKitWebView* vista = nullptr;
    WebKitUserContentManager* contenido = nullptr;  // owned by the view
    std::optional<GdkRectangle> geometria;           // last configure, for Moved/Resized
    // The top page's address as of its last commit (or a same-document move).
    // The view's own address runs ahead: after a server redirect it already
    // shows the next page while the one before it still runs and calls.
    std::string direccion;
    std::set<std::uint64_t> canales;  // the channels the current page has open
    bool canales_colmados = false;     // already told the log it opened too many
};

// Work handed to the UI thread. Whoever takes it out of the pending set runs
// it or, when the loop is gone, cancels it: a waiter is never left hanging.
struct Encargo {
    std::function<void()> correr;
    std::function<void()> cancelar;
};

class ShellLinux final : public ShellGtk, public AnfitrionGtk, public std::enable_shared_from_this<ShellLinux> {
public:
    void set_window_event_handler(WindowEventHandler handler) override {
        std::lock_guard l(m_);
        manejador_ = std::move(handler);
    }

    void set_termination_handler(TerminationHandler handler) override {
        bool instalar;
        {
            std::lock_guard l(m_);
            manejador_cierre_ = std::move(handler);
            instalar = !senales_atrapadas_;
            senales_atrapadas_ = true;
        }
        if (!instalar) return;
        // GLib takes the signal and hands it to the default context, the one
        // gtk_main runs: the handler is called there, between events, and a
        // signal that comes before the loop waits for it.
        for (const auto& s : SENALES_CIERRE)
            g_unix_signal_add_full(G_PRIORITY_HIGH, s.numero, &ShellLinux::al_recibir_senal,
                                   new AvisoSenal{weak_from_this(), s.nombre},
                                   [](gpointer d) { delete static_cast<AvisoSenal*>(d); });
    }

    void set_ipc_handler(IpcHandler handler) override {
        {
            std::lock_guard l(m_);
            std::swap(manejador_ipc_, handler);
        }
        // The old one goes outside the lock: what it holds may settle a reply.
    }

    void set_embedded_page(EmbeddedPage page) override {
        std::lock_guard l(m_);
        pagina_ = std::move(page);
    }

    void set_default_icon(Icon icon) override {
        bool activa;
        {
            std::lock_guard l(m_);
            icono_ = std::move(icon);
            activa = fase_ == Fase::Activa;
        }
        if (activa) run_on_ui([this] { aplicar_icono(); });
    }

    std::optional<Icon> default_icon() override {
        std::lock_guard l(m_);
        return icono_;
    }

    Resultado<int> run(SetupHook setup) override {
        {
            std::lock_guard l(m_);
            if (fase_ != Fase::Nueva) return fallo("el bucle de la interfaz ya se ejecutó una vez");
            fase_ = Fase::Activa;
            hilo_ui_ = std::this_thread::get_id();
        }
        if (!g_get_prgname()) g_set_prgname(nombre_del_ejecutable().c_str());
        if (!gtk_init_check(nullptr, nullptr)) {
            terminar();
            return fallo("no se pudo abrir la pantalla: GTK no encontró un servidor gráfico (revisá DISPLAY)");
        }
        aplicar_icono();

        Resultado<void> preparado;
        try {
            if (setup) preparado = setup();
        } catch (const std::exception& e) {
            preparado = fallo(e.what());
        }
        if (!preparado) {
            cerrar_todo();
            terminar();
            return fallo(preparado.error());
        }

        gtk_main();
        cerrar_todo();
        terminar();
        std::lock_guard l(m_);
        return estado_salida_.value_or(0);
    }

    void exit(int status) override {
        {
            std::lock_guard l(m_);
            if (!estado_salida_) estado_salida_ = status;
        }
        // Always through the queue, even on the UI thread: the caller may be
        // a handler of the very window about to be destroyed.
        auto e = std::make_shared<Encargo>();
        e->correr = [this] {
            saliendo_ = true;
            cerrar_todo();
            if (gtk_main_level() > 0) gtk_main_quit();
        };
        encolar(std::move(e), true);
    }

    void run_on_ui(std::function<void()> fn) override {
        auto e = std::make_shared<Encargo>();
        e->correr = std::move(fn);
        encolar(std::move(e), true);
    }

    Resultado<std::filesystem::path> resource_dir() override {
        std::error_code ec;
        auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (ec) return fallo(fmt::format("no se pudo ubicar el ejecutable: {}", ec.message()));
        return exe.parent_path();
    }

    Resultado<void> create_window(const WindowOptions& options) override {
        return en_ui<void>([this, options]() -> Resultado<void> { return crear_ventana(options); });
    }

    bool has_window(const std::string& label) override {
        std::lock_guard l(m_);
        return buscar(label) != nullptr;
    }

    std::vector<std::string> window_labels() override {
        std::lock_guard l(m_);
        std::vector<std::string> r;
        for (auto& v : ventanas_) r.push_back(v->label);
        return r;
    }

    std::optional<std::string> browser_args(const std::string& label) override {
        std::lock_guard l(m_);
        if (auto* v = buscar(label)) return v->browser_args;
        return std::nullopt;
    }

    Resultado<void> show(const std::string& label) override {
        return con_ventana<void>(label, [](Ventana& v) -> Resultado<void> {
            gtk_widget_show(v.ventana);
            return {};
        });
    }

    Resultado<void> hide(const std::string& label) override {
        return con_ventana<void>(label, [](Ventana& v) -> Resultado<void> {
            gtk_widget_hide(v.ventana);
            return {};
        });
    }

    Resultado<void> unminimize(const std::string& label) override {
        return con_ventana<void>(label, [](Ventana& v) -> Resultado<void> {
            gtk_window_deiconify(GTK_WINDOW(v.ventana));
            return {};
        });
    }

    Resultado<void> center(const std::string& label) override {
        return con_ventana<void>(label, [](Ventana& v) -> Resultado<void> {
            centrar(GTK_WINDOW(v.ventana));
            return {};
        });
    }

    Resultado<void> focus(const std::string& label) override {
        return con_ventana<void>(label, [](Ventana& v) -> Resultado<void> {
            gtk_window_present(GTK_WINDOW(v.ventana));
            return {};
        });
    }

    Resultado<bool> is_maximized(const std::string& label) override {
        return con_ventana<bool>(label, [](Ventana& v) -> Resultado<bool> {
            return static_cast<bool>(gtk_window_is_maximized(GTK_WINDOW(v.ventana)));
        });
    }

    Resultado<void> reload(const std::string& label) override {
        if (!has_window(label)) return fallo(fmt::format("no hay ninguna ventana con la etiqueta \"{}\"", label));
        auto e = std::make_shared<Encargo>();
        // Queued even on the UI thread: the caller may be a handler of the very view.
        e->correr = [this, label] { recargar(label); };
        if (!encolar(std::move(e), false)) return fallo(TERMINADA);
        return {};
    }

    // Called off the UI thread by the core; the commands take it there themselves.
    Resultado<std::string> platform_command(const std::string& label, const std::string& command,
                                            const std::string& args_json) override {
        if (auto r = comando_gtk(*this, label, command, args_json)) return std::move(*r);
        return Shell::platform_command(label, command, args_json);
    }

    Resultado<std::string> engine_version() override { return version_motor_web(); }
    std::string bundle_type() override { return TIPO_PAQUETE; }

    // The file dialog answers from its response signal; nothing waits for the user.
    void platform_command_async(const std::string& label, const std::string& command, const std::string& args_json,
                                CommandDone done) override {
        if (comando_gtk_diferido(*this, label, command, args_json, done)) return;
        done(Shell::platform_command(label, command, args_json));
    }

    Resultado<std::string> correr_en_ui(std::function<Resultado<std::string>()> fn) override {
        return en_ui<std::string>(std::move(fn));
    }

    Resultado<void> send_to_channel(const std::string& label, std::uint64_t channel,
                                    const std::string& message_json) override {
        auto mensaje = nlohmann::ordered_json::parse(message_json, nullptr, false);
        if (mensaje.is_discarded()) return fallo("El mensaje para la página no es JSON válido.");
        {
            std::lock_guard l(m_);
            if (fase_ != Fase::Activa) return fallo(fase_ == Fase::Nueva ? SIN_ARRANCAR : TERMINADA);
            Ventana* v = buscar(label);
            if (!v) return fallo(fmt::format("no hay ninguna ventana con la etiqueta \"{}\"", label));
            if (!v->canales.count(channel))
                return fallo(fmt::format("La página de la ventana \"{}\" no tiene abierto el canal {}.", label, channel));
        }
        nlohmann::ordered_json envio;
        envio["canal"] = channel;
        envio["mensaje"] = std::move(mensaje);
        auto e = std::make_shared<Encargo>();
        e->correr = [this, label, channel,
                     texto = envio.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)] {
            entregar(label, channel, texto);
        };
        // Always through the queue, even from the UI thread: one order for every sender.
        if (!encolar(std::move(e), false)) return fallo(TERMINADA);
        return {};
    }

    bool encargar_en_ui(std::function<void()> fn) override {
        auto e = std::make_shared<Encargo>();
        e->correr = std::move(fn);
        return encolar(std::move(e), false);
    }

    EstadoPaginas& paginas() override {
        if (!paginas_) paginas_ = std::make_shared<EstadoPaginas>(*this);
        return *paginas_;
    }

    bool canal_abierto(const std::string& label, std::uint64_t canal) override {
        std::lock_guard l(m_);
        Ventana* v = buscar(label);
        return v && v->canales.count(canal) > 0;
    }

    Resultado<void> enviar_a_canal(const std::string& label, std::uint64_t canal,
                                   const std::string& mensaje_json) override {
        return send_to_channel(label, canal, mensaje_json);
    }

    std::vector<VistaGtk> vistas() override {
        std::lock_guard l(m_);
        std::vector<VistaGtk> r;
        for (auto& v : ventanas_) r.push_back(VistaGtk{v->label, GTK_WINDOW(v->ventana), v->vista});
        return r;
    }

    Resultado<void> create_tray(const Icon& icon, const std::vector<TrayMenuItem>& items,
                                MenuHandler on_menu) override {
        return en_ui<void>([this, icon, items, on_menu]() -> Resultado<void> {
            bandeja_.reset();  // one icon at most
            auto b = Bandeja::crear(icon, items, on_menu);
            if (!b) return fallo(b.error());
            bandeja_ = std::move(*b);
            return {};
        });
    }

private:
    enum class Fase { Nueva, Activa, Terminada };

    // --- the bridge's replies ------------------------------------------------

    struct Desenlace {
        bool ok;
        std::string texto;  // the result's JSON, or the rejection message
    };

    // A WebKit reply waiting for its command. UI thread only.
    struct Pendiente {
        std::string label;
        WebKitScriptMessageReply* respuesta;
        JSCContext* contexto;  // the message's, where the result's value is made
    };

    // Settles once; the first answer wins, and dropping it unanswered rejects.
    class RespuestaGtk final : public IpcReply {
    public:
        RespuestaGtk(std::weak_ptr<ShellLinux> shell, std::uint64_t id) : shell_(std::move(shell)), id_(id) {}
        ~RespuestaGtk() override {
            if (!saldada_.exchange(true)) entregar(Desenlace{false, SIN_RESPUESTA});
        }
        void resolve(std::string json) override {
            if (!saldada_.exchange(true)) entregar(Desenlace{true, std::move(json)});
        }
        void reject(std::string message) override {
            if (!saldada_.exchange(true)) entregar(Desenlace{false, std::move(message)});
        }

    private:
        void entregar(Desenlace d) {
            if (auto s = shell_.lock()) s->saldar(id_, std::move(d));
        }
        std::weak_ptr<ShellLinux> shell_;
        std::uint64_t id_;
        std::atomic<bool> saldada_{false};
    };

    void saldar(std::uint64_t id, Desenlace d) {
        if (en_hilo_ui()) return saldar_en_ui(id, std::move(d));
        auto e = std::make_shared<Encargo>();
        e->correr = [this, id, d = std::move(d)]() mutable { saldar_en_ui(id, std::move(d)); };
        // When the loop is over every reply was already let go with its window.
        encolar(std::move(e), false);
    }

    void saldar_en_ui(std::uint64_t id, Desenlace d) {
        auto it = respuestas_.find(id);
        if (it == respuestas_.end()) return;  // its window is gone
        Pendiente p = it->second;
        respuestas_.erase(it);
        if (d.ok && !nlohmann::json::accept(d.texto)) d = Desenlace{false, RESPUESTA_NO_JSON};
        if (d.ok) {
            // The relay takes the JSON text and parses it in the page.
            JSCValue* valor = jsc_value_new_string(p.contexto, d.texto.c_str());
            webkit_script_message_reply_return_value(p.respuesta, valor);
            g_object_unref(valor);
        } else {
            webkit_script_message_reply_return_error_message(p.respuesta, d.texto.c_str());
        }
        soltar(p);
    }

    static void soltar(Pendiente& p) {
        webkit_script_message_reply_unref(p.respuesta);
        g_object_unref(p.contexto);
    }

    // The page went with its window: its replies have nobody to reach.
    void soltar_respuestas(const std::string* label) {
        for (auto it = respuestas_.begin(); it != respuestas_.end();) {
            if (label && it->second.label != *label) {
                ++it;
                continue;
            }
            soltar(it->second);
            it = respuestas_.erase(it);
        }
    }

    // --- the bridge's calls (UI thread) --------------------------------------

    void preparar_puente(WebKitUserContentManager* contenido, const std::string& label) {
        if (!webkit_user_content_manager_register_script_message_handler_with_reply(contenido, CANAL_PUENTE,
                                                                                   MUNDO_PUENTE))
            avisar(fmt::format("la ventana \"{}\" quedó sin puente: WebKit no registró el canal", label));
        const std::string senal = fmt::format("script-message-with-reply-received::{}", CANAL_PUENTE);
        conectar(contenido, senal.c_str(), G_CALLBACK(&ShellLinux::al_recibir_llamada), label);

        const std::string api = texto_embebido(embebidos::PUENTE_API_JS, embebidos::PUENTE_API_JS_TAMANO);
        const std::string relevo = texto_embebido(embebidos::PUENTE_RELAY_JS, embebidos::PUENTE_RELAY_JS_TAMANO);
        WebKitUserScript* en_pagina = webkit_user_script_new(api.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                                             nullptr);
        WebKitUserScript* en_mundo = webkit_user_script_new_for_world(
            relevo.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
            MUNDO_PUENTE, nullptr, nullptr);
        webkit_user_content_manager_add_script(contenido, en_mundo);
        webkit_user_content_manager_add_script(contenido, en_pagina);
        webkit_user_script_unref(en_mundo);
        webkit_user_script_unref(en_pagina);
    }

    // --- channels to the pages (UI thread) ------------------------------------

    void anotar_canal(const std::string& label, AvisoCanal aviso) {
        bool colmada = false;
        {
            std::lock_guard l(m_);
            Ventana* v = buscar(label);
            if (!v) return;
            if (!aviso.abierto) {
                v->canales.erase(aviso.canal);
            } else if (v->canales.size() < MAXIMO_CANALES) {
                v->canales.insert(aviso.canal);
            } else if (!v->canales_colmados) {
                v->canales_colmados = colmada = true;
            }
        }
        if (colmada)
            avisar(fmt::format("la página de la ventana \"{}\" abrió más de {} canales; los demás no se atienden",
                               label, MAXIMO_CANALES));
    }

    struct Entrega {
        std::weak_ptr<ShellLinux> shell;
        std::string label;
        std::uint64_t canal;
    };

    void entregar(const std::string& label, std::uint64_t canal, const std::string& texto) {
        WebKitWebView* vista = nullptr;
        {
            std::lock_guard l(m_);
            Ventana* v = buscar(label);
            if (!v || !v->canales.count(canal)) return;  // the page went while it waited
            vista = v->vista;
        }
        GVariantDict argumentos;
        g_variant_dict_init(&argumentos, nullptr);
        g_variant_dict_insert(&argumentos, "texto", "s", texto.c_str());
        webkit_web_view_call_async_javascript_function(vista, ENTREGA_EN_PAGINA, -1, g_variant_dict_end(&argumentos),
                                                       MUNDO_PUENTE, nullptr, nullptr, &ShellLinux::al_entregar,
                                                       new Entrega{weak_from_this(), label, canal});
    }

    // A page that no longer knows the channel (it closed it) loses it here too.
    static void al_entregar(GObject* vista, GAsyncResult* resultado, gpointer datos) {
        std::unique_ptr<Entrega> e(static_cast<Entrega*>(datos));
        GError* error = nullptr;
        JSCValue* valor =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(vista), resultado, &error);
        if (!valor) {
            g_clear_error(&error);  // the page went on the way
            return;
        }
        const bool entregado = jsc_value_is_boolean(valor) && jsc_value_to_boolean(valor);
        g_object_unref(valor);
        if (entregado) return;
        if (auto s = e->shell.lock()) s->anotar_canal(e->label, AvisoCanal{false, e->canal});
    }

    // The page of `label` gave way to another (or its process died): what it
    // opened and made goes with it.
    void pagina_nueva(const std::string& label) {
        {
            std::lock_guard l(m_);
            if (Ventana* v = buscar(label)) {
                v->canales.clear();
                v->canales_colmados = false;
            }
        }
        if (paginas_) paginas_->olvidar(label);
    }

    void recibir_llamada(const std::string& label, JSCValue* valor, WebKitScriptMessageReply* r) {
        if (auto aviso = leer_aviso_canal(valor)) {
            anotar_canal(label, *aviso);
            JSCValue* nulo = jsc_value_new_null(jsc_value_get_context(valor));
            webkit_script_message_reply_return_value(r, nulo);
            g_object_unref(nulo);
            return;
        }
        const std::uint64_t id = ++ultima_respuesta_;
        respuestas_.emplace(id, Pendiente{label, webkit_script_message_reply_ref(r),
                                          JSC_CONTEXT(g_object_ref(jsc_value_get_context(valor)))});
        auto respuesta = std::make_shared<RespuestaGtk>(weak_from_this(), id);

        // Settling takes the lock: never under it.
        IpcCall c;
        IpcHandler manejador;
        bool hay_ventana = false;
        {
            std::lock_guard l(m_);
            if (Ventana* v = buscar(label)) {
                hay_ventana = true;
                c.page_url = v->direccion;  // what the view loaded, never what the page says
                manejador = manejador_ipc_;
            }
        }
        if (!hay_ventana) return respuesta->reject(SIN_VENTANA);
        auto mensaje = leer_mensaje(valor);
        if (!mensaje) return respuesta->reject(mensaje.error());
        if (!manejador) return respuesta->reject(SIN_MANEJADOR);
        c.label = label;
        completar_pagina(c);
        c.command = std::move(mensaje->first);
        c.args_json = std::move(mensaje->second);
        try {
            manejador(std::move(c), respuesta);
        } catch (const std::exception& e) {
            respuesta->reject(fmt::format("El comando falló: {}", e.what()));
        } catch (...) {
            respuesta->reject("El comando falló.");
        }
    }

    static gboolean al_recibir_llamada(WebKitUserContentManager*, JSCValue* valor, WebKitScriptMessageReply* r,
                                       gpointer datos) {
        auto* e = static_cast<Enlace*>(datos);
        e->shell->recibir_llamada(e->label, valor, r);
        return TRUE;
    }

    // The address calls are judged by follows commits; between them only
    // same-document moves, which cannot leave the origin.
    void fijar_direccion(const std::string& label, const char* uri, bool comprometida) {
        if (!uri) return;
        std::lock_guard l(m_);
        Ventana* v = buscar(label);
        if (!v) return;
        if (!comprometida) {
            auto antes = origen_de(v->direccion.c_str());
            auto ahora = origen_de(uri);
            if (v->direccion.empty() || !antes || !ahora || *antes != *ahora) return;
        }
        v->direccion = uri;
    }

    static void al_cambiar_carga(WebKitWebView* vista, WebKitLoadEvent evento, gpointer datos) {
        auto* e = static_cast<Enlace*>(datos);
        if (evento == WEBKIT_LOAD_COMMITTED) {
            e->shell->pagina_nueva(e->label);
            e->shell->fijar_direccion(e->label, webkit_web_view_get_uri(vista), true);
        }
        else if (evento == WEBKIT_LOAD_FINISHED)
            e->shell->fijar_direccion(e->label, webkit_web_view_get_uri(vista), false);
    }

    static void al_cambiar_uri(WebKitWebView* vista, GParamSpec*, gpointer datos) {
        auto* e = static_cast<Enlace*>(datos);
        // While loading, the address may already be the next page's.
        if (!webkit_web_view_is_loading(vista))
            e->shell->fijar_direccion(e->label, webkit_web_view_get_uri(vista), false);
    }

    // --- the UI queue -----------------------------------------------------

    struct Despacho {
        std::weak_ptr<ShellLinux> shell;
        std::shared_ptr<Encargo> encargo;
    };

    static gboolean despachar(gpointer datos) {
        auto* d = static_cast<Despacho*>(datos);
        marcar_recibo(d);
        if (auto shell = d->shell.lock()) shell->tomar(d->encargo);
        return G_SOURCE_REMOVE;
    }

    // `aun_sin_arrancar`: queued work waits for a loop that has not started yet.
    bool encolar(std::shared_ptr<Encargo> e, bool aun_sin_arrancar) {
        {
            std::lock_guard l(m_);
            if (fase_ == Fase::Terminada || (fase_ == Fase::Nueva && !aun_sin_arrancar)) return false;
            pendientes_.insert(e);
        }
        auto* d = new Despacho{weak_from_this(), std::move(e)};
        marcar_envio(d);
        g_idle_add_full(G_PRIORITY_DEFAULT, &ShellLinux::despachar, d, [](gpointer d) {
            marcar_recibo(d);
            delete static_cast<Despacho*>(d);
        });
        return true;
    }

    void tomar(const std::shared_ptr<Encargo>& e) {
        {
            std::lock_guard l(m_);
            if (pendientes_.erase(e) == 0) return;
        }
        if (saliendo_) {
            if (e->cancelar) e->cancelar();
        } else if (e->correr) {
            e->correr();
        }
    }

    // The loop is over: every pending wait gets its answer.
    void terminar() {
        std::set<std::shared_ptr<Encargo>> resto;
        {
            std::lock_guard l(m_);
            fase_ = Fase::Terminada;
            resto.swap(pendientes_);
        }
        for (auto& e : resto)
            if (e->cancelar) e->cancelar();
    }

    bool en_hilo_ui() override {
        std::lock_guard l(m_);
        return fase_ == Fase::Activa && std::this_thread::get_id() == hilo_ui_;
    }

    template <class T>
    Resultado<T> en_ui(std::function<Resultado<T>()> fn) {
        if (en_hilo_ui()) {
            if (saliendo_) return fallo(TERMINADA);
            return fn();
        }
        {
            std::lock_guard l(m_);
            if (fase_ == Fase::Nueva) return fallo(SIN_ARRANCAR);
        }
        auto promesa = std::make_shared<std::promise<Resultado<T>>>();
        auto futuro = promesa->get_future();
        auto e = std::make_shared<Encargo>();
        e->correr = [fn = std::move(fn), promesa] { promesa->set_value(fn()); };
        e->cancelar = [promesa] { promesa->set_value(fallo(TERMINADA)); };
        if (!encolar(std::move(e), false)) return fallo(TERMINADA);
        return futuro.get();
    }

    template <class T>
    Resultado<T> con_ventana(const std::string& label, std::function<Resultado<T>(Ventana&)> fn) {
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

    // --- windows (UI thread) ------------------------------------------------

    Ventana* buscar(const std::string& label) {
        for (auto& v : ventanas_)
            if (v->label == label) return v.get();
        return nullptr;
    }

    WebKitWebContext* contexto_web() {
        if (contexto_web_) return contexto_web_;
        contexto_web_ = webkit_web_context_new();
        const std::string esquema(ESQUEMA_PROPIO);
        webkit_web_context_register_uri_scheme(contexto_web_, esquema.c_str(), &ShellLinux::servir_propio, this,
                                               nullptr);
        WebKitSecurityManager* seguridad = webkit_web_context_get_security_manager(contexto_web_);
        webkit_security_manager_register_uri_scheme_as_secure(seguridad, esquema.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(seguridad, esquema.c_str());
        // Not "local": that would treat the origin like file:// and refuse the
        // page its own resources.
        return contexto_web_;
    }

    Resultado<void> crear_ventana(const WindowOptions& o) {
        {
            std::lock_guard l(m_);
            if (buscar(o.label)) return fallo(fmt::format("ya existe una ventana con la etiqueta \"{}\"", o.label));
        }

        // Autoplay needs both: the setting, and the policy the view can only
        // take at construction.
        const bool autoplay = tiene_argumento(o.browser_args, AUTOPLAY_SIN_GESTO);
        WebKitSettings* ajustes = webkit_settings_new();
        WebKitWebsitePolicies* politicas = nullptr;
        if (autoplay) {
            webkit_settings_set_media_playback_requires_user_gesture(ajustes, FALSE);
            politicas = webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
        } else {
            politicas = webkit_website_policies_new();
        }
        WebKitUserContentManager* contenido = webkit_user_content_manager_new();
        preparar_puente(contenido, o.label);
        auto* vista = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", contexto_web(), "settings",
                                                   ajustes, "user-content-manager", contenido, "website-policies",
                                                   politicas, nullptr));
        g_object_unref(ajustes);
        g_object_unref(politicas);
        g_object_unref(contenido);

        GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        GtkWindow* win = GTK_WINDOW(w);
        gtk_window_set_title(win, o.title.c_str());
        if (o.inner_size) {
            int ancho = static_cast<int>(std::lround(o.inner_size->width));
            int alto = static_cast<int>(std::lround(o.inner_size->height));
            if (o.clamp_to_work_area) {
                GdkRectangle area = area_de_trabajo();
                if (area.width > 0) ancho = std::min(ancho, area.width);
                if (area.height > 0) alto = std::min(alto, area.height);
            }
            gtk_window_set_default_size(win, ancho, alto);
        }
        if (o.min_inner_size) {
            GdkGeometry g{};
            g.min_width = static_cast<int>(std::ceil(o.min_inner_size->width));
            g.min_height = static_cast<int>(std::ceil(o.min_inner_size->height));
            gtk_window_set_geometry_hints(win, nullptr, &g, GDK_HINT_MIN_SIZE);
        }
        if (o.center) gtk_window_set_position(win, GTK_WIN_POS_CENTER);
        gtk_window_set_decorated(win, o.decorations ? TRUE : FALSE);
        if (o.skip_taskbar) {
            gtk_window_set_skip_taskbar_hint(win, TRUE);
            gtk_window_set_skip_pager_hint(win, TRUE);
        }
        if (!o.focused) gtk_window_set_focus_on_map(win, FALSE);
        if (o.maximized) gtk_window_maximize(win);
        gtk_container_add(GTK_CONTAINER(w), GTK_WIDGET(vista));

        conectar(w, "delete-event", G_CALLBACK(&ShellLinux::al_pedir_cierre), o.label);
        conectar(w, "destroy", G_CALLBACK(&ShellLinux::al_destruir), o.label);
        conectar(w, "focus-in-event", G_CALLBACK(&ShellLinux::al_enfocar), o.label);
        conectar(w, "configure-event", G_CALLBACK(&ShellLinux::al_configurar), o.label);
        conectar(vista, "close", G_CALLBACK(&ShellLinux::al_cerrar_pagina), o.label);
        conectar(vista, "web-process-terminated", G_CALLBACK(&ShellLinux::al_terminar_proceso_web), o.label);
        conectar(vista, "load-changed", G_CALLBACK(&ShellLinux::al_cambiar_carga), o.label);
        conectar(vista, "notify::uri", G_CALLBACK(&ShellLinux::al_cambiar_uri), o.label);

        auto v = std::make_unique<Ventana>();
        v->label = o.label;
        v->browser_args = o.browser_args;
        v->ventana = w;
        v->vista = vista;
        v->contenido = webkit_web_view_get_user_content_manager(vista);
        {
            std::lock_guard l(m_);
            ventanas_.push_back(std::move(v));
        }

        webkit_web_view_load_uri(vista, o.url.c_str());
        gtk_widget_show(GTK_WIDGET(vista));
        if (o.visible) {
            gtk_widget_show(w);
            if (o.focused) gtk_window_present(win);
        } else {
            // A hidden window still needs its surface for the page to run.
            gtk_widget_realize(w);
            gtk_widget_realize(GTK_WIDGET(vista));
        }
        return {};
    }

    void conectar(gpointer objeto, const char* senal, GCallback fn, const std::string& label) {
        g_signal_connect_data(objeto, senal, fn, new Enlace{this, label}, &liberar_enlace, GConnectFlags(0));
    }

    static void centrar(GtkWindow* win) {
        GtkWidget* w = GTK_WIDGET(win);
        GdkWindow* gw = gtk_widget_get_window(w);
        if (!gw) {
            gtk_window_set_position(win, GTK_WIN_POS_CENTER);
            return;
        }
        GdkDisplay* pantalla = gtk_widget_get_display(w);
        GdkMonitor* monitor = gdk_display_get_monitor_at_window(pantalla, gw);
        if (!monitor) monitor = gdk_display_get_primary_monitor(pantalla);
        if (!monitor) return;
        GdkRectangle area, marco;
        gdk_monitor_get_workarea(monitor, &area);
        gdk_window_get_frame_extents(gw, &marco);
        gtk_window_move(win, area.x + (area.width - marco.width) / 2, area.y + (area.height - marco.height) / 2);
    }

    void aplicar_icono() {
        std::optional<Icon> icono;
        {
            std::lock_guard l(m_);
            icono = icono_;
        }
        if (!icono) return;
        if (GdkPixbuf* p = pixbuf_de(*icono)) {
            gtk_window_set_default_icon(p);
            g_object_unref(p);
        } else {
            avisar("el ícono de ventana no tiene el tamaño que declara; se ignora");
        }
    }

    void cerrar_todo() {
        std::vector<GtkWidget*> widgets;
        {
            std::lock_guard l(m_);
            for (auto& v : ventanas_) widgets.push_back(v->ventana);
        }
        for (GtkWidget* w : widgets) gtk_widget_destroy(w);
        soltar_respuestas(nullptr);
        if (paginas_) paginas_->vaciar();
        bandeja_.reset();
        // WebKit insists on being released on its own thread.
        if (contexto_web_) {
            g_object_unref(contexto_web_);
            contexto_web_ = nullptr;
        }
    }

    // True: the handler kept the window.
    bool pedir_cierre(const std::string& label) { return notificar(label, WindowEvent::CloseRequested); }

    bool notificar(const std::string& label, WindowEvent evento) {
        WindowEventHandler h;
        {
            std::lock_guard l(m_);
            h = manejador_;
        }
        return h && h(label, evento);
    }

    void olvidar(const std::string& label) {
        {
            std::lock_guard l(m_);
            std::erase_if(ventanas_, [&](const auto& v) { return v->label == label; });
        }
        soltar_respuestas(&label);
        if (paginas_) paginas_->olvidar(label);
        notificar(label, WindowEvent::Destroyed);
    }

    static gboolean al_pedir_cierre(GtkWidget*, GdkEvent*, gpointer datos) {
        auto* e = static_cast<Enlace*>(datos);
        return e->shell->pedir_cierre(e->label) ? TRUE : FALSE;
    }

    static void al_destruir(GtkWidget*, gpointer datos) {
        auto* e = static_cast<Enlace*>(datos);
        e->shell->olvidar(e->label);
    }

    static gboolean al_enfocar(GtkWidget*, GdkEvent*, gpointer datos) {
        auto* e = static_cast<Enlace*>(datos);
        e->shell->notificar(e->label, WindowEvent::Focused);
        return FALSE;
    }

    static gboolean al_configurar(GtkWidget*, GdkEventConfigure* ev, gpointer datos) {
        auto* e = static_cast<Enlace*>(datos);
        std::optional<GdkRectangle> antes;
        GdkRectangle ahora{ev->x, ev->y, ev->width, ev->height};
        {
            std::lock_guard l(e->shell->m_);
            Ventana* v = e->shell->buscar(e->label);
            if (!v) return FALSE;
            antes = v->geometria;
            v->geometria = ahora;
        }
        if (antes && (antes->width != ahora.width || antes->height != ahora.height))
            e->shell->notificar(e->label, WindowEvent::Resized);
        if (antes && (antes->x != ahora.x || antes->y != ahora.y)) e->shell->notificar(e->label, WindowEvent::Moved);
        return FALSE;
    }

    // window.close() from the page: the same request as the close button.
    static void al_cerrar_pagina(WebKitWebView*, gpointer datos) {
        auto* e = static_cast<Enlace*>(datos);
        if (e->shell->pedir_cierre(e->label)) return;
        GtkWidget* w = nullptr;
        {
            std::lock_guard l(e->shell->m_);
            if (Ventana* v = e->shell->buscar(e->label)) w = v->ventana;
        }
        if (w) gtk_widget_destroy(w);
    }

    static void al_terminar_proceso_web(WebKitWebView*, WebKitWebProcessTerminationReason motivo, gpointer datos) {
        auto* e = static_cast<Enlace*>(datos);
        e->shell->pagina_nueva(e->label);
        avisar(fmt::format("el proceso web de la ventana \"{}\" terminó ({})", e->label,
                           motivo == WEBKIT_WEB_PROCESS_CRASHED ? "se cayó" : "se pasó de memoria"));
        // The window stays blank until the core asks for its page again.
        e->shell->notificar(e->label, WindowEvent::WebProcessEnded);
    }

    // The page the window had, in a new web process. UI thread.
    void recargar(const std::string& label) {
        WebKitWebView* vista = nullptr;
        std::string direccion;
        {
            std::lock_guard l(m_);
            Ventana* v = buscar(label);
            if (!v) return;
            vista = v->vista;
            direccion = v->direccion;
        }
        // A page that never committed (its server did not answer yet): the address asked for.
        if (direccion.empty())
            if (const char* uri = webkit_web_view_get_uri(vista)) direccion = uri;
        if (!direccion.empty()) webkit_web_view_load_uri(vista, direccion.c_str());
    }

    // --- requests to end the program ---------------------------------------

    struct AvisoSenal {
        std::weak_ptr<ShellLinux> shell;
        const char* nombre;
    };

    static gboolean al_recibir_senal(gpointer datos) {
        auto* a = static_cast<AvisoSenal*>(datos);
        if (auto shell = a->shell.lock()) {
            TerminationHandler h;
            {
                std::lock_guard l(shell->m_);
                h = shell->manejador_cierre_;
            }
            if (h) h(a->nombre);
        }
        return G_SOURCE_CONTINUE;  // a second signal is heard too
    }

    // --- the application's own scheme --------------------------------------

    static void responder(WebKitURISchemeRequest* pedido, int estado, std::string cuerpo, const std::string& mime) {
        gsize largo = cuerpo.size();
        GBytes* bytes = g_bytes_new(cuerpo.data(), largo);
        GInputStream* flujo = g_memory_input_stream_new_from_bytes(bytes);
        WebKitURISchemeResponse* r = webkit_uri_scheme_response_new(flujo, static_cast<gint64>(largo));
        webkit_uri_scheme_response_set_status(r, static_cast<guint>(estado), nullptr);
        webkit_uri_scheme_response_set_content_type(r, mime.c_str());
        // Pages reading the answer through fetch() see the type too.
        SoupMessageHeaders* cabeceras = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_replace(cabeceras, "Content-Type", mime.c_str());
        webkit_uri_scheme_response_set_http_headers(r, cabeceras);  // takes it
        webkit_uri_scheme_request_finish_with_response(pedido, r);
        g_object_unref(r);
        g_object_unref(flujo);
        g_bytes_unref(bytes);
    }

    static void servir_propio(WebKitURISchemeRequest* pedido, gpointer datos) {
        auto* shell = static_cast<ShellLinux*>(datos);
        std::string host, ruta;
        if (GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(pedido), G_URI_FLAGS_NONE, nullptr)) {
            host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
            ruta = g_uri_get_path(uri);
            g_uri_unref(uri);
        }
        if (ruta.empty()) ruta = "/";
        std::optional<EmbeddedPage> pagina;
        {
            std::lock_guard l(shell->m_);
            pagina = shell->pagina_;
        }
        if (host == "localhost" && pagina && (ruta == "/" || ruta == pagina->path)) {
            auto html = descomprimir_gzip(pagina->gzip);
            if (html) return responder(pedido, 200, std::move(*html), pagina->mime);
            avisar(html.error());
            return responder(pedido, 500, html.error(), "text/plain; charset=utf-8");
        }
        responder(pedido, 404, "No encontrado", "text/plain; charset=utf-8");
    }

    std::mutex m_;
    Fase fase_ = Fase::Nueva;
    std::thread::id hilo_ui_;
    std::set<std::shared_ptr<Encargo>> pendientes_;
    std::optional<int> estado_salida_;
    WindowEventHandler manejador_;
    TerminationHandler manejador_cierre_;
    bool senales_atrapadas_ = false;
    IpcHandler manejador_ipc_;
    std::optional<EmbeddedPage> pagina_;
    std::optional<Icon> icono_;
    std::vector<std::unique_ptr<Ventana>> ventanas_;  // pointers are UI-thread only

    // UI thread only.
    bool saliendo_ = false;
    WebKitWebContext* contexto_web_ = nullptr;
    std::unique_ptr<Bandeja> bandeja_;
    std::shared_ptr<EstadoPaginas> paginas_;
    std::map<std::uint64_t, Pendiente> respuestas_;
    std::uint64_t ultima_respuesta_ = 0;
};

}  // namespace

std::shared_ptr<Shell> crear_shell() { return std::make_shared<ShellLinux>(); }

}  // namespace vantorel::linux_backend
