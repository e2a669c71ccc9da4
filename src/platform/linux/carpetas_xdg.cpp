// Per-user folders after the XDG base-directory rules: a variable counts only
// when it holds an absolute path; otherwise the default under HOME.
#include "platform/linux/plataforma_linux.hpp"

#include <fmt/format.h>
#include <glib.h>

#include <cstdlib>

namespace vantorel::linux_backend {
namespace {

// Null, empty and relative values all come back as nullopt, so the caller can move on to its next
// candidate with one test. "datos/x" is refused and "/home/ana/datos" is accepted. Only the form
// of the path is checked; the folder need not exist.
std::optional<std::filesystem::path> absoluta(const char* valor) {
    if (!valor || !*valor) return std::nullopt;
    std::filesystem::path p(valor);
    if (!p.is_absolute()) return std::nullopt;
    return p;
}

// The variable wins and its value is used as it stands; `bajo_home` is appended only to HOME. With
// XDG_DATA_HOME unset or relative and HOME=/home/ana, the answer is /home/ana/.local/share.
// `bajo_home` must stay relative, because joining an absolute path would discard the home part.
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
    // GLib's answers: it reads XDG_CONFIG_HOME, XDG_CACHE_HOME and user-dirs.dirs once.
    Resultado<std::filesystem::path> user_folder(UserFolder which) override {
        switch (which) {
            // GLib keeps ownership of the strings it returns here; the path copies the text, so
            // nothing is freed.
            case UserFolder::Config: return std::filesystem::path(g_get_user_config_dir());
            case UserFolder::Cache: return std::filesystem::path(g_get_user_cache_dir());
            case UserFolder::Home: return std::filesystem::path(g_get_home_dir());
            case UserFolder::Temp: return std::filesystem::path(g_get_tmp_dir());
            case UserFolder::Desktop: return especial(G_USER_DIRECTORY_DESKTOP);
            case UserFolder::Documents: return especial(G_USER_DIRECTORY_DOCUMENTS);
            case UserFolder::Downloads: return especial(G_USER_DIRECTORY_DOWNLOAD);
            case UserFolder::Pictures: return especial(G_USER_DIRECTORY_PICTURES);
            case UserFolder::Music: return especial(G_USER_DIRECTORY_MUSIC);
            case UserFolder::Videos: return especial(G_USER_DIRECTORY_VIDEOS);
        }
        // Reached only by a value that has no case above, since each case returns; the base class
        // then gives the answer.
        return KnownFolders::user_folder(which);
    }

private:
    static Resultado<std::filesystem::path> especial(GUserDirectory d) {
        // GLib answers NULL for a special folder that is not configured, and a path cannot be
        // built from a null pointer, so the test has to come first.
        if (const char* c = g_get_user_special_dir(d)) return std::filesystem::path(c);
        return fallo("Esa carpeta del usuario no está configurada en este equipo.");
    }
};

}  // namespace

std::shared_ptr<KnownFolders> crear_carpetas() { return std::make_shared<CarpetasXdg>(); }

}  // namespace vantorel::linux_backend
