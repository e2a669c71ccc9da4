#pragma once
// Self-update: the check that offers, the watched download, the hand-over to
// the installer. The four managed values live in Estado.
#include "shell/app.hpp"
#include "update/cliente.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace vantorel {

inline constexpr std::uint32_t INTENTOS_DESCARGA = 3;
inline constexpr std::chrono::seconds LIMITE_SIN_AVANCE{30};
inline constexpr std::chrono::seconds TICK_VIGILANCIA{1};
inline constexpr std::chrono::seconds PERIODO_CHEQUEO{1800};
inline constexpr std::chrono::seconds TIMEOUT_CHEQUEO{20};

// One question to the endpoint: an error text, nothing offered, or an update.
asio::awaitable<Busqueda> buscar_actualizacion(App app, bool solo_ipv4);
// One whole check: IPv4 first, then the default connection; records the outcome.
asio::awaitable<void> chequear_actualizacion(App app);
asio::awaitable<void> tarea_chequeo_periodico(App app);
asio::awaitable<void> tarea_chequeo_inicial(App app);

struct Estancada {};
using ResultadoVigilado = std::variant<Bytes, Fallo, Estancada>;

// Who else hears of the transfer, after `progreso` has been updated.
struct AvisosDescarga {
    AvisoTrozo trozo;
    AvisoFin terminado;
};

// One attempt under the stall watchdog. It waits on the runtime's timer and on
// the download's own completion, never on the blocking pool.
asio::awaitable<ResultadoVigilado> descargar_con_vigilancia(App app, const ActualizacionOfrecida& actualizacion,
                                                            Guardado<ProgresoDescarga>& progreso);
asio::awaitable<ResultadoVigilado> descargar_con_vigilancia(App app, const ActualizacionOfrecida& actualizacion,
                                                            Guardado<ProgresoDescarga>& progreso,
                                                            const AvisosDescarga& avisos);
// The guarded hand-over to the installer: checks that this user can replace
// the installation, stops the services, starts the installer only when none is
// left, and brings them back when it does not start. An error is the sentence
// for the page; the caller keeps the package and puts it back.
asio::awaitable<Resultado<void>> entregar_al_instalador(App app, const ActualizacionOfrecida& actualizacion,
                                                        const Bytes& bytes);
// The page commands: success answers null, a failure its text.
asio::awaitable<Resultado<void>> descargar_actualizacion(App app);
asio::awaitable<Resultado<void>> aplicar_actualizacion_descargada(App app);

}  // namespace vantorel
