#pragma once
#include "platform/resultado.hpp"
#include "shell/app.hpp"

#include <filesystem>
#include <string>

namespace vantorel {

// A folder as UTF-8 text (lossy), without a leading "\\?\".
std::string ruta_sin_prefijo(const std::filesystem::path& ruta);

// The installation's resources folder, as text.
Resultado<std::string> carpeta_recursos(const App& app);
// Roaming application data joined with the identifier, as text. Not created here.
Resultado<std::string> carpeta_datos(const App& app);
// Local application data joined with the identifier and "logs", as text.
Resultado<std::string> carpeta_logs(const App& app);

}  // namespace vantorel
