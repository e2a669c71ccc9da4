/*
 * Answers the updater commands of a page. A check runs on the blocking pool, stores the offer in
 * the page resource table and returns its number, rid; download and install then look the offer up
 * again by page label and rid. A finished download stays with the offer for a later install, while
 * the combined command also hands the same buffer straight on. Failures travel as a Resultado
 * error and success as JSON text.
 */
#include "update/pagina.hpp"

#include "ipc/argumentos.hpp"
#include "ipc/registro_comandos.hpp"
#include "ipc/tarea_comando.hpp"
#include "update/actualizacion.hpp"

#include <fmt/format.h>

#include <atomic>
#include <map>
#include <mutex>

namespace vantorel {
namespace {

using Json = nlohmann::json;

// An offered update a page holds by its handle; the package joins it once downloaded.
struct RecursoActualizacion {
    explicit RecursoActualizacion(ActualizacionOfrecida a) : actualizacion(std::move(a)) {}
    const ActualizacionOfrecida actualizacion;
    Guardado<std::shared_ptr<const Bytes>> bytes;  // after updater.download
};

// Replaces the table's error with one that names the rid. The shared pointer it returns keeps the
// record alive across a co_await, even if the page closes the handle meanwhile.
Resultado<std::shared_ptr<RecursoActualizacion>> buscar_recurso(const App& app, const std::string& etiqueta,
                                                                std::uint32_t rid) {
    auto r = app.shell().page_resources().tomar<RecursoActualizacion>(etiqueta, rid, "una actualización");
    if (!r) return fallo(fmt::format("No hay ninguna actualización con el identificador {}.", rid));
    return *r;
}

// An absent, negative or non-numeric channel is not an error: the download then runs without
// sending events.
std::optional<std::uint64_t> argumento_canal(const arg::Json& args) {
    auto it = args.find("onEvent");
    if (it == args.end() || !it->is_number_unsigned()) return std::nullopt;
    return it->get<std::uint64_t>();
}

Resultado<std::string> chequear(const App& app, const std::string& etiqueta, const arg::Json& args) {
    // It runs on the blocking pool: without a time-out of the page's own, the
    // launcher's bounds it, so a silent endpoint cannot hold that thread.
    UpdaterOptions opciones{std::chrono::milliseconds(TIMEOUT_CHEQUEO), false};
    // Options without support are refused rather than ignored, though a null one counts as not
    // given. A timeout has to be an unsigned number: 5000 gives 5000 ms.
    for (const auto& [clave, valor] : args.items()) {
        if (clave == "timeout") {
            if (!valor.is_number_unsigned())
                return fallo("La opción «timeout» de updater.check tiene que ser un número de milisegundos.");
            opciones.request_timeout = std::chrono::milliseconds(valor.get<std::uint64_t>());
        } else if (!valor.is_null()) {
            return fallo(fmt::format("La opción «{}» de updater.check no está disponible en esta plataforma.", clave));
        }
    }
    auto cliente = ClienteActualizaciones(app.plataforma().actualizador).crear(opciones);
    if (!cliente) return fallo(cliente.error());
    auto r = (*cliente)->chequear();
    if (!r) return fallo(r.error());
    // An error in the Resultado is a failed check; an empty optional inside it means there is no
    // offer, so no rid is created.
    if (!*r) return std::string("null");

    const auto& a = **r;
    const std::uint32_t rid =
        app.shell().page_resources().guardar(etiqueta, std::make_shared<RecursoActualizacion>(a));
    nlohmann::ordered_json j;
    j["rid"] = rid;
    j["currentVersion"] = a.version_actual;
    j["version"] = a.version;
    j["date"] = a.fecha ? Json(*a.fecha) : Json(nullptr);
    j["body"] = a.notas ? Json(*a.notas) : Json(nullptr);
    // With exceptions off, malformed text gives a discarded value instead of a throw. It is
    // swapped for an empty object because dump() would write it as something that is not JSON.
    j["rawJson"] = Json::parse(a.json_crudo, nullptr, false);
    if (j["rawJson"].is_discarded()) j["rawJson"] = Json::object();
    return j.dump();
}

// One attempt under the launcher's stall watchdog, with the facility's events
// on the page's channel. The page may call again after a stall.
asio::awaitable<Resultado<std::shared_ptr<const Bytes>>> bajar(App app, std::string etiqueta, std::uint32_t rid,
                                                               std::optional<std::uint64_t> canal) {
    auto recurso = buscar_recurso(app, etiqueta, rid);
    if (!recurso) co_return fallo(recurso.error());

    auto shell = app.plataforma().shell;
    auto enviar = [shell, etiqueta, canal](const Json& mensaje) {
        if (canal) (void)shell->send_to_channel(etiqueta, *canal, mensaje.dump());
    };
    // Both callbacks hold copies of empezar, so they share one flag; a bool captured by value
    // would let each send its own Started. Two chunks of 100 with a total of 200 give Started with
    // 200, Progress with 100 twice, then Finished. Without chunks, Started still precedes
    // Finished, with a null contentLength.
    auto empezada = std::make_shared<std::atomic<bool>>(false);
    auto empezar = [enviar, empezada](std::optional<std::uint64_t> total) {
        if (empezada->exchange(true)) return;
        enviar(Json{{"event", "Started"}, {"data", {{"contentLength", total ? Json(*total) : Json(nullptr)}}}});
    };
    const AvisosDescarga avisos{
        [enviar, empezar](std::uint64_t trozo, std::optional<std::uint64_t> total) {
            empezar(total);
            enviar(Json{{"event", "Progress"}, {"data", {{"chunkLength", trozo}}}});
        },
        [enviar, empezar] {
            empezar(std::nullopt);
            enviar(Json{{"event", "Finished"}});
        }};
    // The page's own count: the launcher's `progreso` is not this download's.
    Guardado<ProgresoDescarga> progreso;
    auto vigilada = descargar_con_vigilancia(app, (*recurso)->actualizacion, progreso, avisos);
    ResultadoVigilado r = co_await std::move(vigilada);
    if (auto* f = std::get_if<Fallo>(&r)) co_return std::move(*f);
    if (std::holds_alternative<Estancada>(r))
        co_return fallo(fmt::format("La descarga se quedó sin recibir datos durante {} s ({} bytes recibidos). Se "
                                    "descartó esa conexión.",
                                    LIMITE_SIN_AVANCE.count(), progreso.copy().recibido));
    // Reached only with a complete package, so a failed or stalled attempt leaves earlier bytes in
    // place. The handle and the caller share this one buffer.
    auto bytes = std::make_shared<const Bytes>(std::move(std::get<Bytes>(r)));
    (*recurso)->bytes.with([&](auto& b) { b = bytes; });
    co_return bytes;
}

// The same guarded hand-over as aplicar_actualizacion_descargada; the bytes
// stay with the handle whatever happens.
asio::awaitable<Resultado<std::string>> instalar(App app, std::string etiqueta, std::uint32_t rid,
                                                 std::shared_ptr<const Bytes> bytes) {
    // Looked up afresh even after a download in the same command: if the page closed the handle
    // meanwhile, the install is refused although the bytes are at hand.
    auto recurso = buscar_recurso(app, etiqueta, rid);
    if (!recurso) co_return fallo(recurso.error());
    if (!bytes) bytes = (*recurso)->bytes.copy();
    if (!bytes) co_return fallo("Primero hay que descargar esa actualización.");
    // The local pointer keeps the buffer alive through the co_await, even if another download puts
    // a new package in the handle.
    auto entrega = entregar_al_instalador(app, (*recurso)->actualizacion, *bytes);
    Resultado<void> r = co_await std::move(entrega);
    if (!r) co_return fallo(r.error());
    co_return std::string("null");
}

}  // namespace

bool cerrar_recurso_actualizador(const App& app, const std::string& etiqueta, std::uint32_t rid) {
    auto& tabla = app.shell().page_resources();
    // The typed lookup comes first because cerrar gets only the label and number. If it fails, the
    // close is skipped and the answer is false.
    return tabla.tomar<RecursoActualizacion>(etiqueta, rid, "una actualización") && tabla.cerrar(etiqueta, rid);
}

asio::awaitable<Resultado<std::string>> comando_actualizador(App app, std::string etiqueta, std::string comando,
                                                             nlohmann::ordered_json args) {
    if (!app.plataforma().actualizador) co_return fallo("Esta plataforma no tiene actualizador.");
    if (comando == "updater.check") {
        // Short and bounded (see chequear).
        auto tarea = app.runtime().bloqueante<std::optional<Resultado<std::string>>>(
            [app, etiqueta, args]() -> std::optional<Resultado<std::string>> { return chequear(app, etiqueta, args); });
        auto r = co_await std::move(tarea);
        if (!r) co_return fallo("el actualizador falló sin dar detalle");
        co_return std::move(*r);
    }

    // The check is handled above because it has no rid yet. From here a bad rid is reported before
    // an unknown command name.
    auto rid = arg::rid(args, comando);
    if (!rid) co_return fallo(rid.error());
    if (comando == "updater.install") {
        // A null pointer tells instalar to use the package kept in the handle.
        std::shared_ptr<const Bytes> ninguno;
        co_return co_await instalar(app, etiqueta, *rid, ninguno);
    }
    if (comando == "updater.download" || comando == "updater.download_and_install") {
        auto canal = argumento_canal(args);
        auto bajada = bajar(app, etiqueta, *rid, canal);
        auto bytes = co_await std::move(bajada);
        if (!bytes) co_return fallo(bytes.error());
        if (comando == "updater.download") co_return std::string("null");
        co_return co_await instalar(app, etiqueta, *rid, *bytes);
    }
    co_return fallo("El comando " + comando + " no está disponible en esta plataforma.");
}

TareaComando registro::tarea_actualizador(App app, registro::Pedido pedido) {
    return TareaComando{comando_actualizador(std::move(app), std::move(pedido.etiqueta), std::move(pedido.comando),
                                             std::move(pedido.args))};
}

}  // namespace vantorel
