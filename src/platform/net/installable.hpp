#pragma once
// Whether an installer started now could replace the installation.
#include "platform/resultado.hpp"

#include <filesystem>

namespace vantorel::net {

// Creates and removes a file in `install_dir` (empty: this executable's
// folder) and a private folder under `temp_root` (empty: the system's
// temporary folder): the two places the installer writes. Tried for real,
// because permission bits say nothing for root and a read-only filesystem
// refuses root too. The error names the folder that refused and why.
Resultado<void> check_installable(std::filesystem::path install_dir, std::filesystem::path temp_root);

}  // namespace vantorel::net
