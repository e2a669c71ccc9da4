// The update transport for Windows: WinHTTP for the manifest and the
// package, the NSIS installer for the install.
#include "platform/windows/actualizador_windows.hpp"

#include "config/config.hpp"
#include "platform/windows/plataforma_windows.hpp"
#include "shell/registro.hpp"

#include <windows.h>
#include <winhttp.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>

#include <unistd.h>

namespace vantorel::windows_backend {
namespace {

// 1,048,576 bytes; `fetch_manifest` stops a body that would grow past this.
constexpr std::size_t MAX_MANIFEST = 1 << 20;

// Keeps the request alive for as long as the caller holds the transfer; destroying it abandons the
// download. It holds null when the request could not be started.
class TransferenciaWindows final : public PackageTransfer {
public:
    explicit TransferenciaWindows(std::unique_ptr<PeticionEnCurso> p) : p_(std::move(p)) {}

private:
    std::unique_ptr<PeticionEnCurso> p_;
};

class ActualizadorWindows final : public Updater {
public:
    explicit ActualizadorWindows(ConfigActualizador c) : config_(std::move(c)) {
        settings_.public_key_base64 = config_.public_key_base64;
        settings_.running_version = config_.running_version;
        settings_.platform_keys = config_.platform_keys;
    }

    const UpdaterSettings& settings() const override { return settings_; }

    // The prefix must match at position 0 and in lower case. Building the client settings here
    // brings out a bad configuration before any request is made.
    Resultado<void> prepare() override {
        if (config_.endpoint.rfind("https://", 0) != 0)
            return fallo("la dirección de actualizaciones no es HTTPS: " + config_.endpoint);
        auto a = ajustes();
        if (!a) return fallo(a.error());
        return {};
    }

    // Turns the callback-driven GET into a blocking call: the callbacks fill a shared `Espera` and
    // the calling thread sleeps until `fin` marks it done.
    Resultado<std::string> fetch_manifest(const UpdaterOptions& options) override {
        auto a = ajustes();
        if (!a) return fallo(a.error());
        struct Espera {
            std::mutex m;
            std::condition_variable cv;
            bool listo = false;
            bool grande = false;
            std::string cuerpo;
            Resultado<void> resultado;
        };
        // Shared with both callbacks, so the state lives as long as whichever of them is released
        // last.
        auto e = std::make_shared<Espera>();
        auto trozo = [e](std::span<const std::uint8_t> datos, std::optional<std::uint64_t>) {
            std::lock_guard lock(e->m);
            // Checked before appending, so the body never exceeds the limit: a total of exactly
            // 1,048,576 bytes is accepted, one more is refused. Returning false tells the transfer
            // to stop.
            if (e->cuerpo.size() + datos.size() > MAX_MANIFEST) {
                e->grande = true;
                return false;
            }
            e->cuerpo.append(reinterpret_cast<const char*>(datos.data()), datos.size());
            return true;
        };
        auto fin = [e](Resultado<void> r) {
            std::lock_guard lock(e->m);
            e->resultado = std::move(r);
            e->listo = true;
            e->cv.notify_all();
        };
        PedidoHttps pedido{config_.endpoint, "el manifiesto", options.ipv4_only, options.request_timeout};
        auto peticion = iniciar_get(*a, pedido, trozo, fin);
        // Locked only after `iniciar_get`, because an early failure runs `fin` within that call
        // and would deadlock on `m`. If it has already finished, the predicate is true and the
        // wait returns at once. Being declared after `peticion`, the lock is also released before
        // the request is destroyed.
        std::unique_lock lock(e->m);
        auto listo = [&] { return e->listo; };
        // The limit is for the whole request, as WinHTTP's own are per wait.
        if (options.request_timeout) {
            if (!e->cv.wait_for(lock, *options.request_timeout, listo)) {
                // The callbacks take this same mutex, and no callback may run once the request's
                // destructor has returned; holding the lock while dropping it could leave each
                // side waiting for the other.
                lock.unlock();
                peticion.reset();
                return fallo("se agotó el tiempo de espera al pedir el manifiesto (WinHTTP " +
                             std::to_string(ERROR_WINHTTP_TIMEOUT) + ")");
            }
        } else {
            e->cv.wait(lock, listo);
        }
        // Tested before the transfer's own result, so an oversized manifest gets this message
        // whatever error the stopped transfer reported.
        if (e->grande) return fallo("el manifiesto de actualizaciones es demasiado grande");
        if (!e->resultado) return fallo(e->resultado.error());
        return std::move(e->cuerpo);
    }

    std::unique_ptr<PackageTransfer> fetch_package(const std::string& url, bool ipv4_only, ChunkCallback on_chunk,
                                                   DoneCallback on_done) override {
        auto a = ajustes();
        if (!a) {
            // The failure arrives through `on_done` before this function returns, so the caller
            // must be ready for the callback by then. The returned transfer is empty but not null.
            if (on_done) on_done(fallo(a.error()));
            return std::make_unique<TransferenciaWindows>(nullptr);
        }
        // No time limit is set for the package, unlike the manifest.
        PedidoHttps pedido{url, "el paquete", ipv4_only, std::nullopt};
        return std::make_unique<TransferenciaWindows>(
            iniciar_get(*a, pedido, std::move(on_chunk), std::move(on_done)));
    }

    Resultado<void> can_install() override { return comprobar_instalable(config_.install_dir, config_.temp_root); }

    Resultado<void> start_installer(std::vector<std::uint8_t> bytes) override {
        // Rejects bytes that are not a Windows program before anything is written to disk.
        if (!es_programa_windows(bytes)) return fallo("el paquete descargado no es un instalador de Vantorel");
        auto iniciado =
            iniciar_instalador(bytes, config_.install_mode, config_.install_dir, config_.temp_root, config_.restart);
        if (!iniciado) return fallo(iniciado.error());
        // Reached only once the installer has started, as it waits for this process to end. The
        // final `return {}` matters only when `end_process` returns.
        if (config_.end_process) {
            config_.end_process(0);
        } else {
            // `_exit` does not flush stdio buffers, so it is done by hand first.
            std::fflush(nullptr);
            ::_exit(0);
        }
        return {};
    }

private:
    // Made once: the CA file is read only the first time.
    Resultado<AjustesCliente> ajustes() {
        std::lock_guard lock(m_);
        // Failure is stored as well as success: later calls get the same error without another
        // attempt. The lock keeps two threads from preparing at once.
        if (!preparado_) preparado_ = preparar_cliente(config_);
        if (!*preparado_) return fallo(preparado_->error());
        return **preparado_;
    }

    ConfigActualizador config_;
    UpdaterSettings settings_;
    std::mutex m_;
    // Two layers: an empty optional means not tried yet; otherwise it holds the settings or the
    // error.
    std::optional<Resultado<AjustesCliente>> preparado_;
};

}  // namespace

std::shared_ptr<Updater> crear_actualizador_con(ConfigActualizador config) {
    return std::make_shared<ActualizadorWindows>(std::move(config));
}

std::shared_ptr<Updater> crear_actualizador() {
    // Fields not set below keep their defaults: restart after installing, this executable's folder
    // and the user's temporary folder.
    ConfigActualizador c;
    c.endpoint = std::string(config::endpoint_actualizaciones());
    c.public_key_base64 = std::string(config::clave_publica_actualizaciones());
    c.extra_ca_file = std::string(config::archivo_ca_actualizaciones());
    c.running_version = std::string(config::VERSION);
    c.install_mode = std::string(config::MODO_INSTALACION);
    c.end_process = [](int status) {
        registro::vaciar();
        std::fflush(nullptr);
        ::_exit(status);
    };
    return crear_actualizador_con(std::move(c));
}

}  // namespace vantorel::windows_backend
