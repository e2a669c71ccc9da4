#pragma once
// What every backend's update transport shares: the settings read from its
// configuration, the rule that the manifest is fetched over HTTPS, and the
// end of the process once the installer runs. A backend adds its HTTPS client
// and its kind of installer.
#include "platform/actualizador.hpp"

#include <mutex>
#include <optional>
#include <utility>

namespace vantorel::update {

class TransporteActualizador : public Updater {
public:
    // `propias`: this backend's platform keys, for a configuration that names none.
    TransporteActualizador(UpdaterConfig config, std::vector<std::string> propias);

    const UpdaterSettings& settings() const final { return settings_; }
    Resultado<void> prepare() final;
    // The bytes must be this backend's kind of installer; once it has started,
    // the process ends with status 0.
    Resultado<void> start_installer(std::vector<std::uint8_t> bytes) final;

protected:
    // The client's own set-up (TLS, the extra CA), as `prepare` checks it.
    virtual Resultado<void> preparar_https() = 0;
    virtual bool es_instalador(const std::vector<std::uint8_t>& bytes) const = 0;
    // Writes the package as the installer and starts it detached.
    virtual Resultado<void> lanzar_instalador(const std::vector<std::uint8_t>& bytes) = 0;

    const UpdaterConfig& config() const { return config_; }

private:
    UpdaterConfig config_;
    UpdaterSettings settings_;
};

// Something made on first use and kept, its failure too: a transport's
// client settings, so the CA file is read from disk once.
template <class T>
class UnaVez {
public:
    template <class Hacer>
    Resultado<T> tomar(Hacer&& hacer) {
        std::lock_guard l(m_);
        if (!hecho_) hecho_ = std::forward<Hacer>(hacer)();
        return *hecho_;
    }

private:
    std::mutex m_;
    std::optional<Resultado<T>> hecho_;
};

// The build's own: its endpoint, trusted key, extra CA, version and install
// mode, and an end that flushes the log before the process goes.
UpdaterConfig config_del_programa();

}  // namespace vantorel::update
