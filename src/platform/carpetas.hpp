#pragma once
#include "platform/resultado.hpp"

#include <filesystem>

namespace vantorel {

// Per-user folders: roaming application data and local application data.
class KnownFolders {
public:
    virtual ~KnownFolders() = default;
    virtual Resultado<std::filesystem::path> roaming_app_data() = 0;
    virtual Resultado<std::filesystem::path> local_app_data() = 0;
};

}  // namespace vantorel
