// The update transport for Windows: WinHTTP for the manifest and the
// package, the NSIS installer for the install.
#include "platform/windows/actualizador_windows.hpp"

#include "platform/windows/plataforma_windows.hpp"
#include "update/transporte.hpp"

#include <windows.h>
#include <winhttp.h>

#include <condition_variable>
#include <mutex>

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

class ActualizadorWindows final : public update::TransporteActualizador {
public:
    explicit ActualizadorWindows(UpdaterConfig c)
        : TransporteActualizador(std::move(c), {"windows-x86_64-nsis", "windows-x86_64"}) {}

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
        auto e = std::make_shared<Espera>();
        auto trozo = [e](std::span<const std::uint8_t> datos, std::optional<std::uint64_t>) {
            std::lock_guard lock(e->m);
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
        PedidoHttps pedido{config().endpoint, "el manifiesto", options.ipv4_only, options.request_timeout};
        auto peticion = iniciar_get(*a, pedido, trozo, fin);
        std::unique_lock lock(e->m);
        auto listo = [&] { return e->listo; };
        // The limit is for the whole request, as WinHTTP's own are per wait.
        if (options.request_timeout) {
            if (!e->cv.wait_for(lock, *options.request_timeout, listo)) {
                lock.unlock();
                peticion.reset();
                return fallo("se agotó el tiempo de espera al pedir el manifiesto (WinHTTP " +
                             std::to_string(ERROR_WINHTTP_TIMEOUT) + ")");
            }
        } else {
            e->cv.wait(lock, listo);
        }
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

    Resultado<void> can_install() override { return comprobar_instalable(config().install_dir, config().temp_root); }

private:
    Resultado<void> preparar_https() override {
        auto a = ajustes();
        if (!a) return fallo(a.error());
        return {};
    }

    bool es_instalador(const std::vector<std::uint8_t>& bytes) const override { return es_programa_windows(bytes); }

    Resultado<void> lanzar_instalador(const std::vector<std::uint8_t>& bytes) override {
        const auto& c = config();
        return iniciar_instalador(bytes, c.install_mode, c.install_dir, c.temp_root, c.restart);
    }

    // Made once: the CA file is read only the first time.
    Resultado<AjustesCliente> ajustes() {
        return ajustes_.tomar([&] { return preparar_cliente(config()); });
    }

    update::UnaVez<AjustesCliente> ajustes_;
};

}  // namespace

std::shared_ptr<Updater> crear_actualizador_con(UpdaterConfig config) {
    return std::make_shared<ActualizadorWindows>(std::move(config));
}

std::shared_ptr<Updater> crear_actualizador() { return crear_actualizador_con(update::config_del_programa()); }

}  // namespace vantorel::windows_backend
