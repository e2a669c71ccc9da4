#pragma once
// The update logic over the transport: the check (manifest, version order,
// platform key), the package download verified while it arrives, and the
// hand-over of verified bytes to the installer.
#include "platform/actualizador.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vantorel {

using Bytes = std::vector<std::uint8_t>;
using Busqueda = Resultado<std::optional<ActualizacionOfrecida>>;
// chunk length, and the whole length when the server announced one
using AvisoTrozo = std::function<void(std::uint64_t trozo, std::optional<std::uint64_t> total)>;
using AvisoFin = std::function<void()>;

inline constexpr std::uint64_t TAMANO_MAXIMO_PAQUETE = 1ull << 30;

// One manifest client, made from the fixed configuration and the options.
class Chequeador {
public:
    Chequeador(std::shared_ptr<Updater> transporte, UpdaterOptions opciones);
    // Nothing when the manifest offers no newer version; errors carry a display text.
    Busqueda chequear();

private:
    std::shared_ptr<Updater> transporte_;
    UpdaterOptions opciones_;
};

// A running package download, its signature checked as the bytes arrive.
// Dropping it abandons the transfer at once.
class DescargaVerificada {
public:
    DescargaVerificada(std::shared_ptr<Updater> transporte, const ActualizacionOfrecida& actualizacion,
                       AvisoTrozo trozo, AvisoFin terminado);
    ~DescargaVerificada();
    DescargaVerificada(const DescargaVerificada&) = delete;
    DescargaVerificada& operator=(const DescargaVerificada&) = delete;

    // Waits up to `limite` for the outcome: the verified bytes or an error
    // (transfer or signature); nothing while the transfer goes on. The bytes
    // are handed over once.
    std::optional<Resultado<Bytes>> esperar(std::chrono::milliseconds limite);
    // Calls `aviso` once, from any thread, as soon as the outcome is ready (at
    // once when it already is). It never runs after the download was dropped.
    void al_terminar(std::function<void()> aviso);

private:
    struct Recepcion;
    void terminar(Resultado<Bytes> r);

    std::mutex m_;
    std::condition_variable cv_;
    std::optional<Resultado<Bytes>> desenlace_;
    bool entregado_ = false;
    std::function<void()> aviso_;
    std::unique_ptr<Recepcion> recepcion_;
    std::unique_ptr<PackageTransfer> transferencia_;
};

// The updater as the launcher uses it: every call but `descargar` blocks.
class ClienteActualizaciones {
public:
    explicit ClienteActualizaciones(std::shared_ptr<Updater> transporte) : transporte_(std::move(transporte)) {}

    // Fails when the configuration cannot make a client (key, version, endpoint, TLS set-up).
    Resultado<std::unique_ptr<Chequeador>> crear(const UpdaterOptions& opciones);
    // Starts fetching the package. The callbacks run on the transfer's thread:
    // `trozo` for each piece, `terminado` once after the last one, before the
    // signature check ends.
    std::unique_ptr<DescargaVerificada> descargar(const ActualizacionOfrecida& actualizacion, AvisoTrozo trozo,
                                                  AvisoFin terminado);
    Resultado<void> puede_instalar();
    // Checks the bytes once more (unverified code never reaches the disk,
    // whatever the caller did), then starts the installer, which ends the process.
    Resultado<void> instalar(const ActualizacionOfrecida& actualizacion, Bytes bytes);

private:
    std::shared_ptr<Updater> transporte_;
};

}  // namespace vantorel
