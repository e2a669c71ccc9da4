#pragma once
// The page-to-launcher bridge, the same for every web engine: the calls'
// replies (each settles once, from any thread), the channels the pages open,
// and which address a call is judged by. An engine supplies the few hooks of
// `Motor` and reports what its views do.
#include "platform/resultado.hpp"
#include "puente/llamada.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::puente {

// The name pages post to and the script world the relay runs in, apart from
// the pages' own scripts.
inline constexpr const char* CANAL = "vantorel";
inline constexpr const char* MUNDO = "vantorel-puente";

// A page cannot hold more than this many channels at once.
inline constexpr std::size_t MAXIMO_CANALES = 4096;

// Run in the bridge's world with `texto` (the channel and the message, as JSON
// text): true when the page took the message.
inline constexpr const char* ENTREGA_EN_PAGINA = R"(
const ev = new CustomEvent('vantorel:mensaje', {detail: texto, cancelable: true});
return !document.dispatchEvent(ev);
)";

// The page-side scripts, the same for every engine.
struct ScriptPagina {
    std::string_view texto;
    bool todos_los_marcos;  // false: the top-level document only
    bool en_mundo_puente;   // false: the page's own world
};
// The relay first (top-level document, bridge world), then the API (every
// document, page world).
const ScriptPagina& script_relevo();
const ScriptPagina& script_api();

// The engine's answer to one message of a page. UI thread only; letting it go
// without an answer releases it (the engine's page sees no answer).
class RespuestaNativa {
public:
    virtual ~RespuestaNativa() = default;
    virtual void resolver(const std::string& json) = 0;  // the page receives the JSON text
    virtual void rechazar(const std::string& mensaje) = 0;
    virtual void acusar() = 0;  // a notice was taken: the page receives null
};

// What the bridge asks of an engine.
class Motor {
public:
    virtual ~Motor() = default;
    // Any thread.
    virtual bool en_hilo_ui() = 0;
    // Any thread: runs `fn` on the UI thread later, in order; false when the
    // loop is over (and `fn` never runs).
    virtual bool encargar_en_ui(std::function<void()> fn) = 0;
    // Any thread: why nothing can be sent now (the loop not started or over).
    virtual std::optional<std::string> fuera_de_servicio() = 0;
    // UI thread: adds a script to the documents of the view of `label`.
    virtual void inyectar(const std::string& label, const ScriptPagina& script) = 0;
    // UI thread: runs ENTREGA_EN_PAGINA in the bridge's world of the view of
    // `label`; `hecho` gets its answer, and is never called when the page went.
    virtual void publicar(const std::string& label, const std::string& texto,
                          std::function<void(bool entregado)> hecho) = 0;
};

class Puente : public std::enable_shared_from_this<Puente> {
public:
    using Manejador = std::function<void(IpcCall call, std::shared_ptr<IpcReply> reply)>;

    // `registro`: the log target of the engine's lines; `esquema_propio` and
    // `host_propio`: the application's own origin (an empty host: every
    // address of that scheme, for an engine that gives the origin a scheme of
    // its own).
    Puente(std::weak_ptr<Motor> motor, std::string registro, std::string esquema_propio,
           std::string host_propio = "");

    void fijar_manejador(Manejador manejador);

    // --- what the engine reports (UI thread) ------------------------------

    // A view was made for `label`: its scripts go in before its first page.
    void abrir_vista(const std::string& label);
    // The view is gone: its replies have nobody to reach.
    void cerrar_vista(const std::string& label);
    // Every view is gone.
    void cerrar_todas();
    // The view's page gave way to another (or its process died): what it
    // opened goes with it.
    void pagina_nueva(const std::string& label);
    // The top page's address: `comprometida` at a commit; otherwise only a
    // same-document move, which cannot leave the origin. Calls are judged by
    // this, not by the view's own address, which runs ahead: after a server
    // redirect it already shows the next page while the one before it still
    // runs and calls.
    void fijar_direccion(const std::string& label, std::string_view direccion, bool comprometida);
    // A message of the page (its JSON text; nothing when it has none).
    void recibir(const std::string& label, std::optional<std::string> json,
                 std::unique_ptr<RespuestaNativa> respuesta);

    // --- what the launcher asks (any thread) ------------------------------

    // The address calls of `label` are judged by; empty before its first commit.
    std::string direccion(const std::string& label);
    bool canal_abierto(const std::string& label, std::uint64_t canal);
    // Queues one message (JSON text) to a channel the page of `label` has open.
    Resultado<void> enviar(const std::string& label, std::uint64_t canal, const std::string& mensaje_json);

private:
    struct Vista {
        std::string direccion;
        std::set<std::uint64_t> canales;
        bool canales_colmados = false;  // already told the log it opened too many
    };
    struct Pendiente {
        std::string label;
        std::unique_ptr<RespuestaNativa> nativa;
    };
    struct Desenlace {
        bool ok;
        std::string texto;  // the result's JSON, or the rejection message
    };
    class Respuesta;

    void avisar(const std::string& mensaje);
    void anotar_canal(const std::string& label, bool abierto, std::uint64_t canal);
    void entregar(const std::string& label, std::uint64_t canal, const std::string& texto);
    void saldar(std::uint64_t id, Desenlace d);
    void saldar_en_ui(std::uint64_t id, Desenlace d);
    void soltar_respuestas(const std::string* label);

    std::weak_ptr<Motor> motor_;
    std::string registro_;
    std::string esquema_propio_;
    std::string host_propio_;
    std::mutex m_;
    Manejador manejador_;
    std::map<std::string, Vista> vistas_;
    std::map<std::uint64_t, Pendiente> respuestas_;
    std::uint64_t ultima_respuesta_ = 0;
};

}  // namespace vantorel::puente
