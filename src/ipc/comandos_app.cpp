// The pages' application commands: what the launcher is, from its fixed
// configuration, and from the backend what only it knows (the web engine, the
// package kind).
#include "config/config.hpp"
#include "ipc/registro_comandos.hpp"
#include "ipc/respuesta_comando.hpp"
#include "shell/app.hpp"

#include <fmt/format.h>

namespace vantorel::registro {

void app_version(const App&, Pedido, Respuesta r) { responder(r, arg::Json(config::VERSION)); }
void app_nombre(const App&, Pedido, Respuesta r) { responder(r, arg::Json(config::NOMBRE_PRODUCTO)); }
void app_identificador(const App&, Pedido, Respuesta r) { responder(r, arg::Json(config::IDENTIFICADOR)); }

void app_version_motor(const App& app, Pedido, Respuesta r) {
    auto v = app.shell().engine_version();
    if (!v) return responder(r, fallo(v.error()));
    responder(r, arg::Json(*v));
}

void app_tipo_paquete(const App& app, Pedido, Respuesta r) { responder(r, arg::Json(app.shell().bundle_type())); }
void app_varias_ventanas(const App&, Pedido, Respuesta r) { responder(r, arg::Json(true)); }

// The application events they listen for (the back button and the like) are mobile ones.
void solo_sistemas_moviles(const App&, Pedido p, Respuesta r) {
    responder(r, fallo(fmt::format("El comando {} no existe en esta plataforma: es propio de los sistemas móviles.",
                                   p.comando)));
}

}  // namespace vantorel::registro
