#pragma once
// The update transport over WinHTTP and the start of the NSIS installer.
#include "platform/actualizador.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::windows_backend {

// Platform keys left empty are Windows': "windows-x86_64-nsis", then "windows-x86_64".
std::shared_ptr<Updater> crear_actualizador_con(UpdaterConfig config);

// --- the HTTPS client (transporte_winhttp.cpp) ---

// What every request of one updater shares.
struct AjustesCliente {
    std::wstring user_agent;
    // The certificates of the extra CA file, DER; empty: the system store alone.
    std::vector<std::vector<std::uint8_t>> ca_extra;
};

Resultado<AjustesCliente> preparar_cliente(const UpdaterConfig& config);

// A GET in flight. Dropping it abandons it: the request is closed and no
// callback runs once the destructor has returned.
class PeticionEnCurso {
public:
    virtual ~PeticionEnCurso() = default;
};

struct PedidoHttps {
    std::string url;
    std::string que;  // "el manifiesto", "el paquete": named in the errors
    bool solo_ipv4 = false;
    std::optional<std::chrono::milliseconds> timeout;  // per network wait; none: no limit
};

// Starts the GET; the callbacks run on WinHTTP's threads (or within this
// call for a failure found before it starts). `on_done` runs once.
std::unique_ptr<PeticionEnCurso> iniciar_get(const AjustesCliente& ajustes, const PedidoHttps& pedido,
                                             Updater::ChunkCallback on_chunk, Updater::DoneCallback on_done);

// --- the installer (instalador_windows.cpp) ---

// The bytes start like a Windows program (an MZ header and a PE signature).
bool es_programa_windows(const std::vector<std::uint8_t>& bytes);

// The installer's arguments for `mode`, after the program's own path.
Resultado<std::wstring> argumentos_instalador(const std::string& mode, const std::filesystem::path& install_dir,
                                              bool restart, unsigned long pid);

// Writes `bytes` (already verified) as an .exe into a new folder under
// `temp_root` that only this user can open, and starts it through the shell,
// detached, with the arguments of `mode`. Answers once Windows has started
// it; an error (and no file left) when something failed before that.
Resultado<void> iniciar_instalador(const std::vector<std::uint8_t>& bytes, const std::string& mode,
                                   std::filesystem::path install_dir, std::filesystem::path temp_root, bool restart);

// Creates and removes a file in `install_dir` (empty: this executable's
// folder) and a folder under `temp_root` (empty: the user's temporary
// folder). The error names the folder that refused and why.
Resultado<void> comprobar_instalable(std::filesystem::path install_dir, std::filesystem::path temp_root);

}  // namespace vantorel::windows_backend
