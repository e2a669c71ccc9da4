/*
 * Finds the resources, data and log folders through the platform and returns them as UTF-8 text
 * without the Windows long-path prefix; a platform error is passed on to the caller.
 */
#include "shell/carpetas.hpp"

#include "config/config.hpp"
#include "shell/texto.hpp"

namespace vantorel {

std::string ruta_sin_prefijo(const std::filesystem::path& ruta) {
    std::string texto = texto::utf8_de_ruta(ruta);
    constexpr std::string_view PREFIJO = "\\\\?\\";
    // A network share keeps the two backslashes its plain form starts with.
    constexpr std::string_view PREFIJO_RED = "\\\\?\\UNC\\";
    // Tested first because the shorter prefix matches these paths too: "\\?\UNC\srv\datos" becomes
    // "\\srv\datos", while "\\?\C:\datos" goes on to the next test and becomes "C:\datos".
    if (texto.starts_with(PREFIJO_RED)) return "\\\\" + texto.substr(PREFIJO_RED.size());
    if (texto.starts_with(PREFIJO)) texto.erase(0, PREFIJO.size());
    return texto;
}

Resultado<std::string> carpeta_recursos(const App& app) {
    auto r = app.shell().resource_dir();
    if (!r) return fallo(r.error());
    return ruta_sin_prefijo(*r);
}

Resultado<std::string> carpeta_datos(const App& app) {
    auto r = app.plataforma().carpetas->roaming_app_data();
    if (!r) return fallo(r.error());
    return ruta_sin_prefijo(*r / std::string(config::IDENTIFICADOR));
}

Resultado<std::string> carpeta_logs(const App& app) {
    auto r = app.plataforma().carpetas->local_app_data();
    if (!r) return fallo(r.error());
    return ruta_sin_prefijo(*r / std::string(config::IDENTIFICADOR) / "logs");
}

}  // namespace vantorel
