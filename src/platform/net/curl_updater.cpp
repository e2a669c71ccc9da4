#include "platform/net/curl_updater.hpp"

#include "platform/net/installable.hpp"
#include "platform/net/installer.hpp"
#include "update/transporte.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>


namespace vantorel::net {
namespace {

constexpr std::size_t MAX_MANIFEST = 1 << 20;
constexpr long MAX_REDIRECTS = 5;
constexpr long BUFFER_SIZE = 100L * 1024;

void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
    void operator()(CURL* e) const { curl_easy_cleanup(e); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

// What every client of one updater shares: the user agent, and the CA bundle
// when a test build trusts an extra CA.
struct Settings {
    // CURLOPT_CAINFO would replace the system bundle; the blob holds the
    // system bundle followed by the extra CA, and the system CA folder
    // (CURLOPT_CAPATH) stays in force.
    std::optional<std::string> ca_bundle;
    std::string user_agent;
};

Resultado<std::string> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return fallo("no se pudo leer el archivo de certificados " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Without an extra CA the bundle stays unset and curl uses its defaults. An unreadable extra CA is
// an error; an unreadable system bundle is passed over, and the blob then holds just the extra CA.
Resultado<Settings> prepare_settings(const UpdaterConfig& c) {
    Settings s;
    s.user_agent = "Vantorel/" + c.running_version;
    if (!c.extra_ca_file.empty()) {
        auto extra = read_file(c.extra_ca_file);
        if (!extra) return fallo(extra.error());
        std::string bundle;
        Easy probe(curl_easy_init());
        char* system_file = nullptr;
        if (probe && curl_easy_getinfo(probe.get(), CURLINFO_CAINFO, &system_file) == CURLE_OK && system_file) {
            if (auto sys = read_file(system_file)) bundle = std::move(*sys);
        }
        // PEM markers need lines of their own: without this newline, a system file lacking a final
        // one would run its last END line into the extra CA's BEGIN line.
        if (!bundle.empty() && bundle.back() != '\n') bundle += '\n';
        bundle += *extra;
        s.ca_bundle = std::move(bundle);
    }
    return s;
}

std::string describe(CURLcode code, long http_status, const std::string& what) {
    std::string suffix = " (curl " + std::to_string(static_cast<int>(code)) + ")";
    switch (code) {
        case CURLE_HTTP_RETURNED_ERROR:
            return "el servidor de actualizaciones respondió HTTP " + std::to_string(http_status) + " al pedir " + what;
        case CURLE_UNSUPPORTED_PROTOCOL:
            return "solo se aceptan direcciones HTTPS para " + what + suffix;
        case CURLE_URL_MALFORMAT:
            return "no es válida la dirección pedida para " + what + suffix;
        case CURLE_COULDNT_RESOLVE_HOST:
            return "no se pudo resolver el nombre del servidor de actualizaciones" + suffix;
        case CURLE_COULDNT_CONNECT:
            return "no se pudo conectar con el servidor de actualizaciones" + suffix;
        case CURLE_OPERATION_TIMEDOUT:
            return "se agotó el tiempo de espera al pedir " + what + suffix;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_ISSUER_ERROR:
            return "no se pudo establecer una conexión segura con el servidor de actualizaciones" + suffix;
        case CURLE_PARTIAL_FILE:
            return "la conexión se cortó antes de recibir todo " + what + suffix;
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING:
            return "se cortó la conexión con el servidor de actualizaciones" + suffix;
        case CURLE_TOO_MANY_REDIRECTS:
            return "demasiadas redirecciones al pedir " + what + suffix;
        case CURLE_OUT_OF_MEMORY:
            return "no alcanzó la memoria para " + what + suffix;
        default:
            return "falló la conexión al pedir " + what + suffix;
    }
}

// The client settings shared by the check and the download.
void configure(CURL* e, const Settings& s, const std::string& url, bool ipv4_only) {
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    // Package transfers run on their own thread, where curl's use of signals for timeouts would
    // affect the whole process.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
    // The limit above covers the first address and this one the redirects, so a hop from https to
    // http fails with CURLE_UNSUPPORTED_PROTOCOL.
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, MAX_REDIRECTS);
    curl_easy_setopt(e, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(e, CURLOPT_USERAGENT, s.user_agent.c_str());
    if (ipv4_only) curl_easy_setopt(e, CURLOPT_IPRESOLVE, static_cast<long>(CURL_IPRESOLVE_V4));
    if (s.ca_bundle) {
        curl_blob blob{const_cast<char*>(s.ca_bundle->data()), s.ca_bundle->size(), CURL_BLOB_COPY};
        curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &blob);
    }
}

Resultado<std::string> fetch_body(const Settings& settings, const std::string& url, const UpdaterOptions& options) {
    Easy e(curl_easy_init());
    if (!e) return fallo("no se pudo preparar la conexión con el servidor de actualizaciones");
    std::string body;
    configure(e.get(), settings, url, options.ipv4_only);
    if (options.request_timeout)
        curl_easy_setopt(e.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(options.request_timeout->count()));
    // The plus turns the lambda into a plain function pointer; curl_easy_setopt is variadic and
    // would otherwise be handed a closure object.
    auto on_write = +[](char* data, std::size_t size, std::size_t count, void* user) -> std::size_t {
        auto* body = static_cast<std::string*>(user);
        std::size_t n = size * count;
        // With 1,048,000 bytes held and 1,000 arriving, the sum 1,049,000 passes the limit of
        // 1,048,576. The body is then set to exactly the limit, which is how the check after the
        // transfer tells an oversized manifest from another write error.
        if (body->size() + n > MAX_MANIFEST) {
            body->resize(MAX_MANIFEST);
            return CURL_WRITEFUNC_ERROR;
        }
        body->append(data, n);
        return n;
    };
    curl_easy_setopt(e.get(), CURLOPT_WRITEFUNCTION, on_write);
    curl_easy_setopt(e.get(), CURLOPT_WRITEDATA, &body);
    CURLcode code = curl_easy_perform(e.get());
    long status = 0;
    curl_easy_getinfo(e.get(), CURLINFO_RESPONSE_CODE, &status);
    if (code == CURLE_WRITE_ERROR && body.size() >= MAX_MANIFEST)
        return fallo("el manifiesto de actualizaciones es demasiado grande");
    if (code != CURLE_OK) return fallo(describe(code, status, "el manifiesto"));
    // CURLOPT_FAILONERROR can let some statuses through, notably 401 and 407, so a transfer curl
    // calls successful is checked again.
    if (status >= 400)
        return fallo("el servidor de actualizaciones respondió HTTP " + std::to_string(status) + " al pedir el manifiesto");
    return body;
}

// One package transfer on its own thread, over a multi handle so that the
// owner can wake the thread and abandon the connection at any moment.
class CurlTransfer : public PackageTransfer {
public:
    // Setup failures are reported through on_done on the caller's thread, before the constructor
    // returns, and no thread is started. Otherwise both callbacks run on the transfer thread.
    CurlTransfer(Resultado<Settings> settings, const std::string& url, bool ipv4_only, Updater::ChunkCallback on_chunk,
                 Updater::DoneCallback on_done)
        : on_chunk_(std::move(on_chunk)), on_done_(std::move(on_done)) {
        if (!settings) {
            finish(fallo(settings.error()));
            return;
        }
        settings_ = std::move(*settings);
        multi_ = curl_multi_init();
        easy_ = curl_easy_init();
        if (!multi_ || !easy_) {
            finish(fallo("no se pudo preparar la descarga del paquete"));
            return;
        }
        configure(easy_, settings_, url, ipv4_only);
        curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, BUFFER_SIZE);
        curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &CurlTransfer::on_write);
        curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
        curl_multi_add_handle(multi_, easy_);
        // Started last, once the handles are configured: from here until the join they belong to
        // the transfer thread, except for curl_multi_wakeup, which other threads may call.
        thread_ = std::thread([this] { run(); });
    }

    // The flag is set before the wakeup so that the thread finds it on leaving curl_multi_poll and
    // returns. The join comes before the handles are released because run still uses them; it also
    // means this object must not be destroyed from inside its own callbacks.
    ~CurlTransfer() override {
        abort_ = true;
        if (multi_) curl_multi_wakeup(multi_);
        if (thread_.joinable()) thread_.join();
        // Removing an unfinished transfer closes its connection.
        if (multi_ && easy_) curl_multi_remove_handle(multi_, easy_);
        if (easy_) curl_easy_cleanup(easy_);
        if (multi_) curl_multi_cleanup(multi_);
    }

private:
    // Called at most once per transfer. An exception from the callback stops here, since one
    // leaving the thread function would terminate the process.
    void finish(Resultado<void> r) {
        try {
            if (on_done_) on_done_(std::move(r));
        } catch (...) {
        }
    }

    void run() {
        CURLcode code = CURLE_OK;
        for (;;) {
            int running = 0;
            CURLMcode mc = curl_multi_perform(multi_, &running);
            // Checked before the results, so a transfer seen here as abandoned ends without
            // calling on_done.
            if (abort_) return;
            if (mc != CURLM_OK) {
                finish(fallo("falló la descarga del paquete (curl multi " + std::to_string(static_cast<int>(mc)) + ")"));
                return;
            }
            // curl_multi_perform returns CURLM_OK even when the transfer itself failed; the
            // transfer's own result comes from the message queue.
            if (running == 0) {
                int left = 0;
                while (CURLMsg* msg = curl_multi_info_read(multi_, &left))
                    if (msg->msg == CURLMSG_DONE) code = msg->data.result;
                break;
            }
            // Sleeps until there is socket activity, a wakeup from the destructor or a one-second
            // timeout, instead of spinning.
            curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
            if (abort_) return;
        }
        long status = 0;
        curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
        if (code == CURLE_WRITE_ERROR && refused_) {
            finish(fallo("se abandonó la descarga del paquete"));
            return;
        }
        if (code != CURLE_OK) {
            finish(fallo(describe(code, status, "el paquete")));
            return;
        }
        finish({});
    }

    static std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
        auto* self = static_cast<CurlTransfer*>(user);
        std::size_t n = size * count;
        if (self->abort_) return CURL_WRITEFUNC_ERROR;
        // The headers are all in by the first piece of the body.
        if (!self->length_known_) {
            self->length_known_ = true;
            curl_off_t announced = -1;
            // curl reports -1 when the length is unknown, and length_ then stays empty; a
            // Content-Length of 5000000 gives on_chunk 5000000 with each piece.
            curl_easy_getinfo(self->easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
            if (announced >= 0) self->length_ = static_cast<std::uint64_t>(announced);
        }
        bool keep = true;
        try {
            if (self->on_chunk_) keep = self->on_chunk_({reinterpret_cast<const std::uint8_t*>(data), n}, self->length_);
        } catch (...) {
            // An exception must not unwind through libcurl's C code, so it counts as a refusal.
            keep = false;
        }
        if (!keep) {
            self->refused_ = true;
            return CURL_WRITEFUNC_ERROR;
        }
        return n;
    }

    Updater::ChunkCallback on_chunk_;
    Updater::DoneCallback on_done_;
    Settings settings_;
    CURLM* multi_ = nullptr;
    CURL* easy_ = nullptr;
    bool length_known_ = false;
    std::optional<std::uint64_t> length_;
    bool refused_ = false;
    // Written by the owner and read by the transfer thread, hence atomic; length_known_, length_
    // and refused_ are touched just by the transfer thread.
    std::atomic<bool> abort_{false};
    std::thread thread_;
};

class CurlUpdater final : public update::TransporteActualizador {
public:
    explicit CurlUpdater(UpdaterConfig c)
        : TransporteActualizador(std::move(c), {"linux-x86_64-run", "linux-x86_64"}) {
        init_curl_once();
    }

    Resultado<std::string> fetch_manifest(const UpdaterOptions& options) override {
        auto s = client_settings();
        if (!s) return fallo(s.error());
        return fetch_body(*s, config().endpoint, options);
    }

    // A settings failure is passed on rather than returned, so the caller learns of it through
    // on_done. The transfer keeps its own copy of the settings and does not refer back to this
    // updater.
    std::unique_ptr<PackageTransfer> fetch_package(const std::string& url, bool ipv4_only, ChunkCallback on_chunk,
                                                   DoneCallback on_done) override {
        return std::make_unique<CurlTransfer>(client_settings(), url, ipv4_only, std::move(on_chunk), std::move(on_done));
    }

    Resultado<void> can_install() override { return check_installable(config().install_dir, config().temp_root); }

private:
    Resultado<void> preparar_https() override {
        auto s = client_settings();
        if (!s) return fallo(s.error());
        return {};
    }

    bool es_instalador(const std::vector<std::uint8_t>& bytes) const override { return is_makeself_installer(bytes); }

    Resultado<void> lanzar_instalador(const std::vector<std::uint8_t>& bytes) override {
        const auto& c = config();
        return net::start_installer(bytes, c.install_mode, c.install_dir, c.temp_root, c.log_dir, c.restart);
    }

    Resultado<Settings> client_settings() {
        return settings_once_.tomar([&] { return prepare_settings(config()); });
    }

    update::UnaVez<Settings> settings_once_;
};

}  // namespace

std::shared_ptr<Updater> make_curl_updater(UpdaterConfig config) {
    return std::make_shared<CurlUpdater>(std::move(config));
}

}  // namespace vantorel::net
