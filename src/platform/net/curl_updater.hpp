#pragma once
// The update transport over libcurl: the manifest's GET, the package's
// streamed GET, and the start of the installer.
#include "platform/actualizador.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vantorel::net {

struct UpdaterConfig {
    std::string endpoint;           // HTTPS address of the manifest
    std::string public_key_base64;  // Base64 of the minisign public-key file (the core checks with it)
    std::string extra_ca_file;      // PEM trusted besides the system store; empty: none
    std::string running_version;    // semantic version of this build
    std::string install_mode = "passive";
    std::vector<std::string> platform_keys{"linux-x86_64-run", "linux-x86_64"};
    std::filesystem::path install_dir;  // what the installer replaces; empty: this executable's folder
    std::filesystem::path temp_root;    // where the installer is written; empty: the system's
    std::filesystem::path log_dir;      // where its output goes (instalador.log); empty: beside the installer
    // The installer waits for this process to end and then starts the
    // installed launcher again, whether the install succeeded or not.
    bool restart = true;
    // Ends the process once the installer has started; empty: flush stdio and _exit.
    std::function<void(int status)> end_process;
};

std::shared_ptr<Updater> make_curl_updater(UpdaterConfig config);

// The bytes start like a self-extracting package made by makeself.
bool is_makeself_installer(const std::vector<std::uint8_t>& bytes);

}  // namespace vantorel::net
