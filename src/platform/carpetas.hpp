#pragma once
#include "platform/resultado.hpp"

#include <filesystem>

namespace vantorel {

// The user's folders a page may ask for by name (besides the application's own).
enum class UserFolder { Config, Cache, Home, Temp, Desktop, Documents, Downloads, Pictures, Music, Videos };

// Per-user folders: roaming application data and local application data.
class KnownFolders {
public:
    virtual ~KnownFolders() = default;
    virtual Resultado<std::filesystem::path> roaming_app_data() = 0;
    virtual Resultado<std::filesystem::path> local_app_data() = 0;
    // The desktop's folder of that kind; an error when this system has none set up.
    virtual Resultado<std::filesystem::path> user_folder(UserFolder which) {
        (void)which;
        return fallo("Esa carpeta del usuario no está configurada en este equipo.");
    }
};

}  // namespace vantorel
