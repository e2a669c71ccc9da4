#include "config/config.hpp"
#include "services/servicios.hpp"
#include "shell/carpetas.hpp"
#include "shell/registro.hpp"
#include "shell/texto.hpp"

#include <fmt/format.h>

#include <filesystem>

namespace vantorel {
namespace {

bool esperar_puerto(const App& app, std::uint16_t puerto) {
    auto& tcp = *app.plataforma().tcp;
    for (int intento = 0; intento < config::INTENTOS_PUERTO; ++intento) {
        if (app.estado().saliendo.load()) return false;
        if (tcp.probe(puerto)) return true;
        app.pausar(config::PAUSA_PUERTO);
    }
    return false;
}

}  // namespace

void levantar_servicios(const App& app) {
    auto& estado = app.estado();
    // Once a quit began nothing comes up again (an update that could not
    // install while the launcher quits, a start still under way).
    if (estado.saliendo.load()) return;
    auto datos = carpeta_datos(app);
    if (!datos) {
        registro::error(fmt::format("No se pudo resolver la carpeta de datos: {}", datos.error()));
        return;
    }
    std::error_code ec;
    std::filesystem::create_directories(texto::ruta_de_utf8(*datos), ec);
    if (ec) {
        registro::error(fmt::format("No se pudo crear la carpeta de datos: {}", ec.message()));
        return;
    }
    estado.apagando.store(false);
    // A quit that began just now must not lose its flag to the line above.
    if (estado.saliendo.load()) {
        estado.apagando.store(true);
        return;
    }
    for (const auto& s : SERVICIOS) (void)iniciar_servicio(app, std::string(s.clave));

    if (esperar_puerto(app, config::PUERTO_NUCLEO) && esperar_puerto(app, config::PUERTO_PERFILES)) return;
    if (estado.saliendo.load()) return;
    registro::error("Los servidores de Vantorel no arrancaron a tiempo.");
}

}  // namespace vantorel
