// Per-user folders from the shell's known folders.
#include "platform/windows/plataforma_windows.hpp"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <fmt/format.h>

namespace vantorel::windows_backend {
namespace {

Resultado<std::filesystem::path> conocida(REFKNOWNFOLDERID id, const char* nombre) {
    PWSTR ruta = nullptr;
    HRESULT hr = ::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &ruta);
    if (FAILED(hr)) {
        if (ruta) ::CoTaskMemFree(ruta);
        return fallo(fmt::format("no se pudo ubicar la carpeta del usuario: {} ({})", nombre,
                                 error_sistema(static_cast<unsigned long>(hr))));
    }
    std::filesystem::path p(ruta);
    ::CoTaskMemFree(ruta);
    return p;
}

Resultado<std::filesystem::path> temporal() {
    wchar_t ruta[MAX_PATH + 1];
    DWORD n = ::GetTempPathW(MAX_PATH + 1, ruta);
    if (n == 0 || n > MAX_PATH) return fallo("Esa carpeta del usuario no está configurada en este equipo.");
    return std::filesystem::path(std::wstring(ruta, n));
}

class CarpetasWindows final : public KnownFolders {
public:
    Resultado<std::filesystem::path> roaming_app_data() override {
        return conocida(FOLDERID_RoamingAppData, "RoamingAppData");
    }
    Resultado<std::filesystem::path> local_app_data() override {
        return conocida(FOLDERID_LocalAppData, "LocalAppData");
    }
    Resultado<std::filesystem::path> user_folder(UserFolder which) override {
        Resultado<std::filesystem::path> r = fallo("");
        switch (which) {
            case UserFolder::Config: r = conocida(FOLDERID_RoamingAppData, "RoamingAppData"); break;
            case UserFolder::Cache: r = conocida(FOLDERID_LocalAppData, "LocalAppData"); break;
            case UserFolder::Home: r = conocida(FOLDERID_Profile, "Profile"); break;
            case UserFolder::Temp: return temporal();
            case UserFolder::Desktop: r = conocida(FOLDERID_Desktop, "Desktop"); break;
            case UserFolder::Documents: r = conocida(FOLDERID_Documents, "Documents"); break;
            case UserFolder::Downloads: r = conocida(FOLDERID_Downloads, "Downloads"); break;
            case UserFolder::Pictures: r = conocida(FOLDERID_Pictures, "Pictures"); break;
            case UserFolder::Music: r = conocida(FOLDERID_Music, "Music"); break;
            case UserFolder::Videos: r = conocida(FOLDERID_Videos, "Videos"); break;
        }
        if (!r) return KnownFolders::user_folder(which);
        return r;
    }
};

}  // namespace

std::shared_ptr<KnownFolders> crear_carpetas() { return std::make_shared<CarpetasWindows>(); }

}  // namespace vantorel::windows_backend
