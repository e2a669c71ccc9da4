#include "update/transporte.hpp"

#include "config/config.hpp"
#include "shell/registro.hpp"

#include <cstdio>
#include <cstdlib>

namespace vantorel::update {

TransporteActualizador::TransporteActualizador(UpdaterConfig config, std::vector<std::string> propias)
    : config_(std::move(config)) {
    if (config_.platform_keys.empty()) config_.platform_keys = std::move(propias);
    settings_.public_key_base64 = config_.public_key_base64;
    settings_.running_version = config_.running_version;
    settings_.platform_keys = config_.platform_keys;
}

Resultado<void> TransporteActualizador::prepare() {
    if (config_.endpoint.rfind("https://", 0) != 0)
        return fallo("la dirección de actualizaciones no es HTTPS: " + config_.endpoint);
    return preparar_https();
}

Resultado<void> TransporteActualizador::start_installer(std::vector<std::uint8_t> bytes) {
    if (!es_instalador(bytes)) return fallo("el paquete descargado no es un instalador de Vantorel");
    auto iniciado = lanzar_instalador(bytes);
    if (!iniciado) return iniciado;
    if (config_.end_process) {
        config_.end_process(0);
    } else {
        std::fflush(nullptr);
        std::_Exit(0);
    }
    return {};
}

UpdaterConfig config_del_programa() {
    UpdaterConfig c;
    c.endpoint = std::string(config::endpoint_actualizaciones());
    c.public_key_base64 = std::string(config::clave_publica_actualizaciones());
    c.extra_ca_file = std::string(config::archivo_ca_actualizaciones());
    c.running_version = std::string(config::VERSION);
    c.install_mode = std::string(config::MODO_INSTALACION);
    c.end_process = [](int status) {
        registro::vaciar();
        std::fflush(nullptr);
        std::_Exit(status);
    };
    return c;
}

}  // namespace vantorel::update
