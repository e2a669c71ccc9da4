#pragma once
// The updater facility: manifest check, package download with its signature
// check, and the hand-over to the installer. Every call but `download` blocks;
// the core runs them on the blocking pool.
#include "platform/resultado.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantorel {

// An offered update, as the facility describes it. Copyable: every holder owns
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

// One manifest client, made from the fixed configuration and the options.
class UpdateChecker {
public:
    virtual ~UpdateChecker() = default;
    // Nothing when the manifest offers no newer version; errors carry a display text.
    virtual Resultado<std::optional<ActualizacionOfrecida>> check() = 0;
};

// A running package download. Dropping it abandons the transfer at once:
// the connection is closed and what arrived is discarded.
class UpdateDownload {
public:
    virtual ~UpdateDownload() = default;
    // Waits up to `limit` for the outcome; nothing while the transfer goes on.
    // The outcome is the verified bytes, or an error (transfer or signature).
    virtual std::optional<Resultado<std::vector<std::uint8_t>>> wait_for(std::chrono::milliseconds limit) = 0;
    // Calls `notify` once, from any thread, as soon as the outcome is ready (at
    // once when it already is), so that nobody has to block in wait_for. It
    // never runs after the download has been dropped.
    virtual void on_done(std::function<void()> notify) = 0;
};

class Updater {
public:
    // chunk length, and the whole length when the server announced one
    using ChunkCallback = std::function<void(std::uint64_t chunk, std::optional<std::uint64_t> content_length)>;
    using FinishedCallback = std::function<void()>;

    virtual ~Updater() = default;

    // Fails when the configuration cannot make a client (key, endpoint, TLS set-up).
    virtual Resultado<std::unique_ptr<UpdateChecker>> create(const UpdaterOptions& options) = 0;
    // Starts fetching the package with no overall time-out. The callbacks run on
    // the transfer's own thread: chunk for each piece, finished once after the
    // last one, before the signature is checked.
    virtual std::unique_ptr<UpdateDownload> download(const ActualizacionOfrecida& update, ChunkCallback on_chunk,
                                                     FinishedCallback on_finished) = 0;
    // Whether this user can replace the installation: the install folder takes
    // a new file and the temporary folder a new folder. Tried for real, since
    // permission bits say nothing for root or on a read-only filesystem. The
    // error says which folder refused and why.
    virtual Resultado<void> can_install() = 0;
    // Writes the bytes as the installer, starts it detached in passive mode and
    // ends the process with status 0. Answers only when it failed before that.
    virtual Resultado<void> install(const ActualizacionOfrecida& update, std::vector<std::uint8_t> bytes) = 0;
};

}  // namespace vantorel
