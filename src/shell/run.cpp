#include "config/config.hpp"
#include "config/embebidos.hpp"
#include "ipc/despacho.hpp"
#include "services/servicios.hpp"
#include "shell/carpetas.hpp"
#include "shell/registro.hpp"
#include "shell/shell.hpp"
#include "shell/texto.hpp"
#include "shortcuts/atajos.hpp"
#include "update/actualizacion.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>

namespace vantorel {
namespace {

constexpr int ESTADO_FATAL = 101;
constexpr std::size_t TRABAJADORES = 4;
constexpr std::size_t BLOQUEANTES = 8;

// _Exit runs no destructors or atexit handlers and does not flush streams, so the log and the C
// streams are flushed by hand first.
[[noreturn]] void terminar(int estado) {
    registro::vaciar();
    std::fflush(nullptr);
    std::_Exit(estado);
}

[[noreturn]] void fatal(const std::string& mensaje) {
    // Standard error comes first because a failure before configurar has no logger yet, and
    // registro::error then writes nothing.
    std::cerr << mensaje << std::endl;
    registro::error(mensaje);
    terminar(ESTADO_FATAL);
}

}  // namespace

Resultado<void> construir_contexto(Shell& shell) {
    // Four bytes per pixel: 32 × 32 × 4 = 4096 bytes, the size the Icon below declares by its
    // dimensions.
    if (embebidos::ICONO_32_RGBA_TAMANO != 32 * 32 * 4) return fallo("el ícono de ventana no mide 32 × 32 RGBA");
    shell.set_embedded_page(EmbeddedPage{
        "/index.html", "text/html",
        std::vector<std::uint8_t>(embebidos::PAGINA_INICIO_GZ,
                                  embebidos::PAGINA_INICIO_GZ + embebidos::PAGINA_INICIO_GZ_TAMANO)});
    shell.set_default_icon(
        Icon{32, 32,
             std::vector<std::uint8_t>(embebidos::ICONO_32_RGBA,
                                       embebidos::ICONO_32_RGBA + embebidos::ICONO_32_RGBA_TAMANO)});
    return {};
}

void run(const std::function<Plataforma()>& crear_plataforma) {
    auto ctx = std::make_shared<Contexto>();
    ctx->plataforma = crear_plataforma();
    App app(ctx);
    auto& p = ctx->plataforma;

    // A second copy hands over and ends before it starts anything else.
    auto primera = p.instancia->acquire(std::string(config::IDENTIFICADOR),
                                        [app](std::vector<std::string>, std::string) { segundo_inicio(app); });
    if (!primera) fatal(fmt::format("no se pudo registrar la instancia única: {}", primera.error()));
    // Holding no error but false means another copy is already running; it has been handed the
    // start, so this one ends with status 0.
    if (!*primera) terminar(0);

    // From here on a logout or a kill is a quit like the tray's, also while
    // the services are still starting.
    p.shell->set_termination_handler([app](const std::string& senal) { manejar_senal_cierre(app, senal); });

    if (p.atajos)
        p.atajos->set_handler([app](std::uint32_t id, bool presionado) { manejar_atajo(app, id, presionado); });
    p.shell->set_ipc_handler(
        [app](IpcCall llamada, std::shared_ptr<IpcReply> r) { despachar_llamada(app, std::move(llamada), std::move(r)); });
    p.shell->set_window_event_handler(
        [app](const std::string& etiqueta, WindowEvent e) { return manejar_evento_ventana(app, etiqueta, e); });

    // Starts as a failure so that only a completed construir_contexto can turn it into success.
    // The lambda writes to this local by reference from the other thread.
    Resultado<void> contexto = fallo("sin construir");
    if (!p.hilos->run_with_stack(config::PILA_CONTEXTO, [&] { contexto = construir_contexto(*p.shell); }))
        fatal("unable to create thread with 8MiB stack");
    if (!contexto) fatal(fmt::format("error while creating the application context: {}", contexto.error()));

    // Has to exist before the loop starts, since configurar spawns its tasks on it.
    ctx->runtime = std::make_unique<Runtime>(TRABAJADORES, BLOQUEANTES);
    auto estado = p.shell->run([app] { return configurar(app); });
    if (!estado) fatal(fmt::format("error while running the application: {}", estado.error()));
    terminar(*estado);
}

Resultado<void> configurar(const App& app) {
    auto logs = carpeta_logs(app);
    if (!logs) return fallo(fmt::format("no se pudo registrar el log: {}", logs.error()));
    if (auto r = registro::registrar(texto::ruta_de_utf8(*logs) / std::string(config::ARCHIVO_LOG)); !r)
        return fallo(fmt::format("no se pudo registrar el log: {}", r.error()));

    auto recursos = carpeta_recursos(app);
    if (!recursos) return fallo(recursos.error());
    auto datos = carpeta_datos(app);
    if (!datos) return fallo(datos.error());
    registro::info(fmt::format("Recursos en: {}", *recursos));
    registro::info(fmt::format("Datos de usuario en: {}", *datos));
    // After an update this says which version came back.
    registro::info(fmt::format("{} {}", config::NOMBRE_PRODUCTO, config::VERSION));
    // Without a web engine nothing could be shown: end before anything starts.
    if (auto r = app.shell().check_web_engine(); !r) return r;

    app.contexto().estado = std::make_unique<Estado>();

    app.runtime().spawn(tarea_chequeo_periodico(app));
    if (app.plataforma().atajos) app.runtime().spawn(sincronizar_atajos(app));

    if (auto r = construir_bandeja(app); !r) return r;

    app.runtime().spawn(tarea_chequeo_inicial(app));

    app.runtime().spawn(tarea_inicio(app));
    return {};
}

asio::awaitable<void> tarea_inicio(App app) {
    levantar_servicios(app);
    if (app.estado().saliendo.load()) co_return;  // quitting: no window comes up
    if (auto r = crear_ventanas(app); !r) registro::error(r.error());
    co_return;
}

}  // namespace vantorel
