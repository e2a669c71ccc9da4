// Per-user folders after the XDG base-directory rules: a variable counts only
// when it holds an absolute path; otherwise the default under HOME.
#include "platform/linux/plataforma_linux.hpp"

#include <fmt/format.h>

#include <cstdlib>

namespace vantorel::linux_backend {
namespace {

std::optional<std::filesystem::path> absoluta(const char* valor) {
    if (!valor || !*valor) return std::nullopt;
    std::filesystem::path p(valor);
    if (!p.is_absolute()) return std::nullopt;
    return p;
}

Resultado<std::filesystem::path> carpeta_xdg(const char* variable, const char* bajo_home) {
    if (auto p = absoluta(std::getenv(variable))) return *p;
    if (auto home = absoluta(std::getenv("HOME"))) return *home / bajo_home;
    return fallo(fmt::format("no se pudo ubicar la carpeta del usuario: ni {} ni HOME tienen una ruta absoluta",
                             variable));
}

class CarpetasXdg final : public KnownFolders {
public:
    Resultado<std::filesystem::path> roaming_app_data() override {
        return carpeta_xdg("XDG_DATA_HOME", ".local/share");
    }
    Resultado<std::filesystem::path> local_app_data() override {
        return carpeta_xdg("XDG_STATE_HOME", ".local/state");
    }
};

}  // namespace

std::shared_ptr<KnownFolders> crear_carpetas() { return std::make_shared<CarpetasXdg>(); }

}  // namespace vantorel::linux_backend
