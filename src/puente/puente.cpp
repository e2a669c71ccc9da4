#include "puente/puente.hpp"

#include "puente/direccion.hpp"
#include "shell/registro.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cmath>
#include <exception>
#include <utility>

namespace vantorel::embebidos {
extern const unsigned char PUENTE_API_JS[];  // src/puente/js/api.js
extern const std::size_t PUENTE_API_JS_TAMANO;
extern const unsigned char PUENTE_RELAY_JS[];  // src/puente/js/relay.js
extern const std::size_t PUENTE_RELAY_JS_TAMANO;
}  // namespace vantorel::embebidos

namespace vantorel::puente {
namespace {

constexpr const char* SIN_RESPUESTA = "El comando terminó sin dar una respuesta.";
constexpr const char* SIN_MANEJADOR = "El launcher todavía no atiende comandos.";
constexpr const char* RESPUESTA_NO_JSON = "La respuesta del comando no es JSON válido.";

std::string_view texto_embebido(const unsigned char* datos, std::size_t largo) {
    return {reinterpret_cast<const char*>(datos), largo};
}

// The command name and its arguments (a JSON object, as text) of a bridge message.
Resultado<std::pair<std::string, std::string>> leer_mensaje(const std::optional<std::string>& texto) {
    constexpr const char* NO_OBJETO = "El mensaje del puente no es un objeto JSON.";
    if (!texto) return fallo(NO_OBJETO);
    auto j = nlohmann::ordered_json::parse(*texto, nullptr, false);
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

// A relay's notice that its page opened or closed a channel: {"canal_abierto": n}
// or {"canal_cerrado": n}. Nothing when the message is something else.
struct AvisoCanal {
    bool abierto;
    std::uint64_t canal;
};

std::optional<AvisoCanal> leer_aviso_canal(const std::optional<std::string>& texto) {
    if (!texto) return std::nullopt;
    auto j = nlohmann::json::parse(*texto, nullptr, false);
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

// The parts of the top page's address that the permission check reads; empty
// when there is no page yet, which no permission covers.
void completar_pagina(IpcCall& c, std::string_view esquema_propio, std::string_view host_propio) {
    auto partes = partir_direccion(c.page_url);
    if (!partes) return;
    c.scheme = std::move(partes->esquema);
    c.host = std::move(partes->host);
    c.port = partes->puerto;
    c.path = std::move(partes->ruta);
    c.own_origin = c.scheme == esquema_propio && (host_propio.empty() || (c.host == host_propio && !c.port));
}

}  // namespace

const ScriptPagina& script_relevo() {
    static const ScriptPagina s{texto_embebido(embebidos::PUENTE_RELAY_JS, embebidos::PUENTE_RELAY_JS_TAMANO), false,
                                true};
    return s;
}

const ScriptPagina& script_api() {
    static const ScriptPagina s{texto_embebido(embebidos::PUENTE_API_JS, embebidos::PUENTE_API_JS_TAMANO), true,
                                false};
    return s;
}

// Settles once; the first answer wins, and dropping it unanswered rejects.
class Puente::Respuesta final : public IpcReply {
public:
    Respuesta(std::weak_ptr<Puente> puente, std::uint64_t id) : puente_(std::move(puente)), id_(id) {}
    ~Respuesta() override {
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
        if (auto p = puente_.lock()) p->saldar(id_, std::move(d));
    }
    std::weak_ptr<Puente> puente_;
    std::uint64_t id_;
    std::atomic<bool> saldada_{false};
};

Puente::Puente(std::weak_ptr<Motor> motor, std::string registro, std::string esquema_propio, std::string host_propio)
    : motor_(std::move(motor)),
      registro_(std::move(registro)),
      esquema_propio_(std::move(esquema_propio)),
      host_propio_(std::move(host_propio)) {}

void Puente::fijar_manejador(Manejador manejador) {
    {
        std::lock_guard l(m_);
        std::swap(manejador_, manejador);
    }
    // The old one goes outside the lock: what it holds may settle a reply.
}

void Puente::avisar(const std::string& mensaje) { registro::logger_de(registro_)->warn("{}", mensaje); }

void Puente::abrir_vista(const std::string& label) {
    {
        std::lock_guard l(m_);
        vistas_[label] = Vista{};
    }
    auto motor = motor_.lock();
    if (!motor) return;
    motor->inyectar(label, script_relevo());
    motor->inyectar(label, script_api());
}

void Puente::cerrar_vista(const std::string& label) {
    {
        std::lock_guard l(m_);
        vistas_.erase(label);
    }
    soltar_respuestas(&label);
}

void Puente::cerrar_todas() {
    {
        std::lock_guard l(m_);
        vistas_.clear();
    }
    soltar_respuestas(nullptr);
}

void Puente::pagina_nueva(const std::string& label) {
    std::lock_guard l(m_);
    auto it = vistas_.find(label);
    if (it == vistas_.end()) return;
    it->second.canales.clear();
    it->second.canales_colmados = false;
}

void Puente::fijar_direccion(const std::string& label, std::string_view direccion, bool comprometida) {
    std::lock_guard l(m_);
    auto it = vistas_.find(label);
    if (it == vistas_.end()) return;
    Vista& v = it->second;
    if (!comprometida) {
        auto antes = origen_de(v.direccion);
        auto ahora = origen_de(direccion);
        if (v.direccion.empty() || !antes || !ahora || *antes != *ahora) return;
    }
    v.direccion = std::string(direccion);
}

std::string Puente::direccion(const std::string& label) {
    std::lock_guard l(m_);
    auto it = vistas_.find(label);
    return it == vistas_.end() ? std::string() : it->second.direccion;
}

void Puente::recibir(const std::string& label, std::optional<std::string> json,
                     std::unique_ptr<RespuestaNativa> nativa) {
    if (auto aviso = leer_aviso_canal(json)) {
        anotar_canal(label, aviso->abierto, aviso->canal);
        nativa->acusar();
        return;
    }
    std::uint64_t id;
    {
        std::lock_guard l(m_);
        id = ++ultima_respuesta_;
        respuestas_.emplace(id, Pendiente{label, std::move(nativa)});
    }
    auto respuesta = std::make_shared<Respuesta>(weak_from_this(), id);

    // Settling takes the lock: never under it.
    IpcCall c;
    Manejador manejador;
    bool hay_ventana = false;
    {
        std::lock_guard l(m_);
        if (auto it = vistas_.find(label); it != vistas_.end()) {
            hay_ventana = true;
            c.page_url = it->second.direccion;  // what the view loaded, never what the page says
            manejador = manejador_;
        }
    }
    if (!hay_ventana) return respuesta->reject(SIN_VENTANA);
    auto mensaje = leer_mensaje(json);
    if (!mensaje) return respuesta->reject(mensaje.error());
    if (!manejador) return respuesta->reject(SIN_MANEJADOR);
    c.label = label;
    completar_pagina(c, esquema_propio_, host_propio_);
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

// --- replies ----------------------------------------------------------------

void Puente::saldar(std::uint64_t id, Desenlace d) {
    auto motor = motor_.lock();
    if (!motor) return;
    if (motor->en_hilo_ui()) return saldar_en_ui(id, std::move(d));
    // When the loop is over every reply was already let go with its view.
    motor->encargar_en_ui([puente = weak_from_this(), id, d = std::move(d)]() mutable {
        if (auto p = puente.lock()) p->saldar_en_ui(id, std::move(d));
    });
}

void Puente::saldar_en_ui(std::uint64_t id, Desenlace d) {
    std::unique_ptr<RespuestaNativa> nativa;
    {
        std::lock_guard l(m_);
        auto it = respuestas_.find(id);
        if (it == respuestas_.end()) return;  // its view is gone
        nativa = std::move(it->second.nativa);
        respuestas_.erase(it);
    }
    if (d.ok && !nlohmann::json::accept(d.texto)) d = Desenlace{false, RESPUESTA_NO_JSON};
    // The relay takes the JSON text and parses it in the page.
    if (d.ok) nativa->resolver(d.texto);
    else nativa->rechazar(d.texto);
}

void Puente::soltar_respuestas(const std::string* label) {
    std::vector<std::unique_ptr<RespuestaNativa>> sueltas;
    {
        std::lock_guard l(m_);
        for (auto it = respuestas_.begin(); it != respuestas_.end();) {
            if (label && it->second.label != *label) {
                ++it;
                continue;
            }
            sueltas.push_back(std::move(it->second.nativa));
            it = respuestas_.erase(it);
        }
    }
    // Released outside the lock: an engine's release may reach back here.
}

// --- channels -----------------------------------------------------------------

void Puente::anotar_canal(const std::string& label, bool abierto, std::uint64_t canal) {
    bool colmada = false;
    {
        std::lock_guard l(m_);
        auto it = vistas_.find(label);
        if (it == vistas_.end()) return;
        Vista& v = it->second;
        if (!abierto) {
            v.canales.erase(canal);
        } else if (v.canales.size() < MAXIMO_CANALES) {
            v.canales.insert(canal);
        } else if (!v.canales_colmados) {
            v.canales_colmados = colmada = true;
        }
    }
    if (colmada)
        avisar(fmt::format("la página de la ventana \"{}\" abrió más de {} canales; los demás no se atienden", label,
                           MAXIMO_CANALES));
}

bool Puente::canal_abierto(const std::string& label, std::uint64_t canal) {
    std::lock_guard l(m_);
    auto it = vistas_.find(label);
    return it != vistas_.end() && it->second.canales.count(canal) > 0;
}

Resultado<void> Puente::enviar(const std::string& label, std::uint64_t canal, const std::string& mensaje_json) {
    auto mensaje = nlohmann::ordered_json::parse(mensaje_json, nullptr, false);
    if (mensaje.is_discarded()) return fallo("El mensaje para la página no es JSON válido.");
    auto motor = motor_.lock();
    if (!motor) return fallo("El puente ya no tiene motor.");
    if (auto motivo = motor->fuera_de_servicio()) return fallo(*motivo);
    {
        std::lock_guard l(m_);
        auto it = vistas_.find(label);
        if (it == vistas_.end()) return fallo(fmt::format("no hay ninguna ventana con la etiqueta \"{}\"", label));
        if (!it->second.canales.count(canal))
            return fallo(fmt::format("La página de la ventana \"{}\" no tiene abierto el canal {}.", label, canal));
    }
    nlohmann::ordered_json envio;
    envio["canal"] = canal;
    envio["mensaje"] = std::move(mensaje);
    // Always through the queue, even from the UI thread: one order for every sender.
    const bool encolado = motor->encargar_en_ui(
        [puente = weak_from_this(), label, canal,
         texto = envio.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)] {
            if (auto p = puente.lock()) p->entregar(label, canal, texto);
        });
    if (!encolado) return fallo(motor->fuera_de_servicio().value_or("la interfaz ya terminó"));
    return {};
}

void Puente::entregar(const std::string& label, std::uint64_t canal, const std::string& texto) {
    {
        std::lock_guard l(m_);
        auto it = vistas_.find(label);
        if (it == vistas_.end() || !it->second.canales.count(canal)) return;  // the page went while it waited
    }
    auto motor = motor_.lock();
    if (!motor) return;
    // A page that no longer knows the channel (it closed it) loses it here too.
    motor->publicar(label, texto, [puente = weak_from_this(), label, canal](bool entregado) {
        if (entregado) return;
        if (auto p = puente.lock()) p->anotar_canal(label, false, canal);
    });
}

}  // namespace vantorel::puente
