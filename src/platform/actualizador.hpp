#pragma once
// The update transport: an HTTPS GET of the manifest, a streamed GET of the
// package, and the installer's start. Reading the manifest, ordering versions,
// choosing the platform's package and checking its signature are the core's
// (src/update/). Every call but `fetch_package` blocks; the core runs them on
// the blocking pool.
#include "platform/resultado.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vantorel {

// An offered update, as the check describes it. Copyable: every holder owns
// its own copy. It keeps the client settings of the check that found it, so
// the package is fetched the same way, and carries no request time-out.
struct ActualizacionOfrecida {
    std::string version_actual;
    std::string version;
    std::optional<std::string> notas;
    std::optional<std::string> fecha;  // the manifest's pub_date
    std::string url;                   // the package
    std::string firma;                 // Base64 of the minisign signature file
    std::string json_crudo;            // the whole manifest object
    bool solo_ipv4 = false;
};

struct UpdaterOptions {
    std::optional<std::chrono::milliseconds> request_timeout;
    // The client hook of the first check attempt: every connection binds its
    // local address to 0.0.0.0, so only IPv4 addresses can be reached.
    bool ipv4_only = false;
};

// What the build's fixed configuration says of updates, as the transport was
// made with it: the trusted key, this build's version and the manifest's
// platform keys of this backend, most wanted first.
struct UpdaterSettings {
    std::string public_key_base64;  // Base64 of the minisign public-key file
    std::string running_version;
    std::vector<std::string> platform_keys;
};

// What a backend's transport is made with; the same fields on every backend.
struct UpdaterConfig {
    std::string endpoint;           // HTTPS address of the manifest
    std::string public_key_base64;  // Base64 of the minisign public-key file (the core checks with it)
    std::string extra_ca_file;      // PEM trusted besides the system store; empty: none
    std::string running_version;    // semantic version of this build
    std::string install_mode = "passive";
    std::vector<std::string> platform_keys;  // most wanted first; empty: the backend's own
    std::filesystem::path install_dir;       // what the installer replaces; empty: this executable's folder
    std::filesystem::path temp_root;         // where the installer is written; empty: the system's
    std::filesystem::path log_dir;  // where an installer that writes its output puts it; empty: beside the installer
    // The installer waits for this process to end and then starts the
    // installed launcher again.
    bool restart = true;
    // Ends the process once the installer has started; empty: flush stdio and _exit.
    std::function<void(int status)> end_process;
};

// A package transfer under way. Dropping it abandons the transfer at once:
// the connection is closed, what arrived is discarded, and no callback runs
// once the destructor has returned.
class PackageTransfer {
public:
    virtual ~PackageTransfer() = default;
};

class Updater {
public:
    // One piece of the body as it arrives (valid during the call only), and
    // the whole length when the server announced one. Answering false
    // abandons the transfer; `done` then reports an error.
    using ChunkCallback = std::function<bool(std::span<const std::uint8_t> data, std::optional<std::uint64_t> length)>;
    // Once, after the last chunk: the transfer ended whole, or why not.
    using DoneCallback = std::function<void(Resultado<void>)>;

    virtual ~Updater() = default;

    virtual const UpdaterSettings& settings() const = 0;
    // Whether a client can be made: the endpoint's scheme, the TLS set-up.
    virtual Resultado<void> prepare() = 0;
    // GET of the manifest's address, its body up to a size cap. Errors are
    // display texts (HTTP status, connection, TLS, time-out).
    virtual Resultado<std::string> fetch_manifest(const UpdaterOptions& options) = 0;
    // Starts a GET of `url` with no overall time-out. The callbacks run on the
    // transfer's own thread (or, for a failure found before it starts, within
    // this call).
    virtual std::unique_ptr<PackageTransfer> fetch_package(const std::string& url, bool ipv4_only, ChunkCallback on_chunk,
                                                           DoneCallback on_done) = 0;
    // Whether this user can replace the installation: the install folder takes
    // a new file and the temporary folder a new folder. Tried for real, since
    // permission bits say nothing for root or on a read-only filesystem. The
    // error says which folder refused and why.
    virtual Resultado<void> can_install() = 0;
    // Writes the (already verified) package as the installer, starts it
    // detached in passive mode and ends the process with status 0. Answers
    // only when it failed before that.
    virtual Resultado<void> start_installer(std::vector<std::uint8_t> bytes) = 0;
};

}  // namespace vantorel
