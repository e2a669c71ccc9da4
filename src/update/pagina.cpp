#include "update/pagina.hpp"

#include "ipc/argumentos.hpp"
#include "update/actualizacion.hpp"

#include <fmt/format.h>

#include <atomic>
#include <map>
#include <mutex>

namespace vantorel {
namespace {

using Json = nlohmann::json;

struct RecursoActualizacion {
    ActualizacionOfrecida actualizacion;
    std::shared_ptr<const Bytes> bytes;  // after updater.download
};

// Handles live in their own range so that resources.close can tell them from
// the shell's own resources.
constexpr std::uint32_t PRIMER_RID = 0x40000000;

struct Recursos {
    std::mutex m;
    std::uint32_t siguiente = PRIMER_RID;
    std::map<std::uint32_t, RecursoActualizacion> tabla;
};

// One table per process: handles are for the pages of this run only.
Recursos& recursos() {
    static Recursos r;
    return r;
}

std::optional<RecursoActualizacion> buscar_recurso(std::uint32_t rid) {
    auto& r = recursos();
    std::lock_guard lock(r.m);
    auto it = r.tabla.find(rid);
    if (it == r.tabla.end()) return std::nullopt;
    return it->second;
}

std::optional<std::uint64_t> argumento_canal(const Json& args) {
    auto it = args.find("onEvent");
    if (it == args.end() || !it->is_number_unsigned()) return std::nullopt;
    return it->get<std::uint64_t>();
}

Resultado<std::string> chequear(const App& app, const Json& args) {
    UpdaterOptions opciones;
    for (const auto& [clave, valor] : args.items()) {
        if (clave == "timeout") {
            if (!valor.is_number_unsigned())
                return fallo("La opción «timeout» de updater.check tiene que ser un número de milisegundos.");
            opciones.request_timeout = std::chrono::milliseconds(valor.get<std::uint64_t>());
        } else if (!valor.is_null()) {
            return fallo(fmt::format("La opción «{}» de updater.check no está disponible en esta plataforma.", clave));
        }
    }
    auto cliente = app.plataforma().actualizador->create(opciones);
    if (!cliente) return fallo(cliente.error());
    auto r = (*cliente)->check();
    if (!r) return fallo(r.error());
    if (!*r) return std::string("null");

    const auto& a = **r;
    std::uint32_t rid;
    {
        auto& tabla = recursos();
        std::lock_guard lock(tabla.m);
        rid = tabla.siguiente++;
        tabla.tabla.emplace(rid, RecursoActualizacion{a, nullptr});
    }
    nlohmann::ordered_json j;
    j["rid"] = rid;
    j["currentVersion"] = a.version_actual;
    j["version"] = a.version;
    j["date"] = a.fecha ? Json(*a.fecha) : Json(nullptr);
    j["body"] = a.notas ? Json(*a.notas) : Json(nullptr);
    j["rawJson"] = Json::parse(a.json_crudo, nullptr, false);
    if (j["rawJson"].is_discarded()) j["rawJson"] = Json::object();
    return j.dump();
}

Resultado<std::shared_ptr<const Bytes>> bajar(const App& app, const std::string& etiqueta, std::uint32_t rid,
                                              std::optional<std::uint64_t> canal) {
    auto recurso = buscar_recurso(rid);
    if (!recurso) return fallo(fmt::format("No hay ninguna actualización con el identificador {}.", rid));

    auto shell = app.plataforma().shell;
    auto enviar = [shell, etiqueta, canal](const Json& mensaje) {
        if (canal) (void)shell->send_to_channel(etiqueta, *canal, mensaje.dump());
    };
    auto empezada = std::make_shared<std::atomic<bool>>(false);
    auto empezar = [enviar, empezada](std::optional<std::uint64_t> total) {
        if (empezada->exchange(true)) return;
        enviar(Json{{"event", "Started"}, {"data", {{"contentLength", total ? Json(*total) : Json(nullptr)}}}});
    };
    auto descarga = app.plataforma().actualizador->download(
        recurso->actualizacion,
        [enviar, empezar](std::uint64_t trozo, std::optional<std::uint64_t> total) {
            empezar(total);
            enviar(Json{{"event", "Progress"}, {"data", {{"chunkLength", trozo}}}});
        },
        [enviar, empezar] {
            empezar(std::nullopt);
            enviar(Json{{"event", "Finished"}});
        });
    for (;;) {
        auto r = descarga->wait_for(std::chrono::hours(1));
        if (!r) continue;
        if (!*r) return fallo(r->error());
        auto bytes = std::make_shared<const Bytes>(std::move(r->value()));
        auto& tabla = recursos();
        std::lock_guard lock(tabla.m);
        if (auto it = tabla.tabla.find(rid); it != tabla.tabla.end()) it->second.bytes = bytes;
        return bytes;
    }
}

Resultado<std::string> instalar(const App& app, std::uint32_t rid, std::shared_ptr<const Bytes> bytes) {
    auto recurso = buscar_recurso(rid);
    if (!recurso) return fallo(fmt::format("No hay ninguna actualización con el identificador {}.", rid));
    if (!bytes) bytes = recurso->bytes;
    if (!bytes) return fallo("Primero hay que descargar esa actualización.");
    auto r = app.plataforma().actualizador->install(recurso->actualizacion, *bytes);
    if (!r) return fallo(r.error());
    return std::string("null");
}

}  // namespace

bool es_comando_actualizador(std::string_view comando) { return comando.starts_with("updater."); }

bool cerrar_recurso_actualizador(const App&, std::uint32_t rid) {
    auto& r = recursos();
    std::lock_guard lock(r.m);
    return r.tabla.erase(rid) > 0;
}

Resultado<std::string> comando_actualizador(const App& app, const std::string& etiqueta, const std::string& comando,
                                            const Json& args) {
    if (!app.plataforma().actualizador) return fallo("Esta plataforma no tiene actualizador.");
    if (comando == "updater.check") return chequear(app, args);

    auto rid = argumento_rid(args, comando);
    if (!rid) return fallo(rid.error());
    if (comando == "updater.install") return instalar(app, *rid, nullptr);
    if (comando == "updater.download" || comando == "updater.download_and_install") {
        auto bytes = bajar(app, etiqueta, *rid, argumento_canal(args));
        if (!bytes) return fallo(bytes.error());
        if (comando == "updater.download") return std::string("null");
        return instalar(app, *rid, *bytes);
    }
    return fallo("El comando " + comando + " no está disponible en esta plataforma.");
}

}  // namespace vantorel
