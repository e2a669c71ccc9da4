#include "platform/net/curl_updater.hpp"

#include "platform/net/installable.hpp"
#include "platform/net/installer.hpp"
#include "platform/net/manifest.hpp"
#include "platform/net/minisign.hpp"
#include "platform/net/semver.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <sys/mman.h>
#include <unistd.h>

namespace vantorel::net {
namespace {

constexpr std::size_t MAX_MANIFEST = 1 << 20;
constexpr std::uint64_t MAX_PACKAGE = 1ull << 30;
constexpr long MAX_REDIRECTS = 5;

// A package of hundreds of MB is written into fresh memory; with huge pages
// that costs a fraction of the page faults. Only a hint: failure changes nothing.
void advise_huge_pages(void* data, std::size_t size) {
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t HUGE_PAGE = 2u << 20;
    auto begin = (reinterpret_cast<std::uintptr_t>(data) + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(HUGE_PAGE - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)size;
#endif
}

void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
    void operator()(CURL* e) const { curl_easy_cleanup(e); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

// What every client of one updater shares: the key, and the CA bundle when a
// test build trusts an extra CA.
struct Settings {
    PublicKey key;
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

Resultado<Settings> prepare(const UpdaterConfig& c) {
    Settings s;
    auto key = parse_public_key_base64(c.public_key_base64);
    if (!key) return fallo(key.error());
    s.key = *key;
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
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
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

class CurlChecker : public UpdateChecker {
public:
    CurlChecker(const UpdaterConfig& c, Settings s, const UpdaterOptions& o) : config_(c), settings_(std::move(s)), options_(o) {}

    Resultado<std::optional<ActualizacionOfrecida>> check() override {
        Easy e(curl_easy_init());
        if (!e) return fallo("no se pudo preparar la conexión con el servidor de actualizaciones");
        std::string body;
        configure(e.get(), settings_, config_.endpoint, options_.ipv4_only);
        if (options_.request_timeout)
            curl_easy_setopt(e.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(options_.request_timeout->count()));
        curl_easy_setopt(e.get(), CURLOPT_WRITEFUNCTION, &CurlChecker::on_write);
        curl_easy_setopt(e.get(), CURLOPT_WRITEDATA, &body);
        CURLcode code = curl_easy_perform(e.get());
        long status = 0;
        curl_easy_getinfo(e.get(), CURLINFO_RESPONSE_CODE, &status);
        if (code == CURLE_WRITE_ERROR && body.size() >= MAX_MANIFEST)
            return fallo("el manifiesto de actualizaciones es demasiado grande");
        if (code != CURLE_OK) return fallo(describe(code, status, "el manifiesto"));
        if (status >= 400)
            return fallo("el servidor de actualizaciones respondió HTTP " + std::to_string(status) + " al pedir el manifiesto");

        auto m = parse_manifest(body, config_.platform_keys);
        if (!m) return fallo(m.error());
        auto offered = parse_semver(m->version);
        auto running = parse_semver(config_.running_version);
        if (!offered || !running) return fallo("la versión en ejecución no es una versión semántica válida");
        if (compare(*offered, *running) <= 0) return std::optional<ActualizacionOfrecida>{};

        ActualizacionOfrecida u;
        u.version_actual = config_.running_version;
        u.version = std::move(m->version);
        u.notas = std::move(m->notes);
        u.fecha = std::move(m->pub_date);
        u.url = std::move(m->url);
        u.firma = std::move(m->signature);
        u.json_crudo = std::move(m->raw_json);
        u.solo_ipv4 = options_.ipv4_only;
        return std::optional<ActualizacionOfrecida>{std::move(u)};
    }

private:
    static std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
        auto* body = static_cast<std::string*>(user);
        std::size_t n = size * count;
        if (body->size() + n > MAX_MANIFEST) {
            body->resize(MAX_MANIFEST);
            return CURL_WRITEFUNC_ERROR;
        }
        body->append(data, n);
        return n;
    }

    UpdaterConfig config_;
    Settings settings_;
    UpdaterOptions options_;
};

// One package transfer on its own thread, over a multi handle so that the
// owner can wake the thread and abandon the connection at any moment.
class CurlDownload : public UpdateDownload {
public:
    using Bytes = std::vector<std::uint8_t>;

    CurlDownload(Resultado<Settings> settings, const ActualizacionOfrecida& u, Updater::ChunkCallback on_chunk,
                 Updater::FinishedCallback on_finished)
        : on_chunk_(std::move(on_chunk)), on_finished_(std::move(on_finished)) {
        if (!settings) {
            finish(fallo(settings.error()));
            return;
        }
        settings_ = std::move(*settings);
        auto signature = parse_signature_base64(u.firma);
        if (!signature) {
            finish(fallo(signature.error()));
            return;
        }
        signature_ = std::move(*signature);
        multi_ = curl_multi_init();
        easy_ = curl_easy_init();
        if (!multi_ || !easy_) {
            finish(fallo("no se pudo preparar la descarga del paquete"));
            return;
        }
        configure(easy_, settings_, u.url, u.solo_ipv4);
        curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, 100L * 1024);
        curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &CurlDownload::on_write);
        curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
        curl_multi_add_handle(multi_, easy_);
        thread_ = std::thread([this] { run(); });
    }

    ~CurlDownload() override {
        abort_ = true;
        if (multi_) curl_multi_wakeup(multi_);
        if (thread_.joinable()) thread_.join();
        // Removing an unfinished transfer closes its connection.
        if (multi_ && easy_) curl_multi_remove_handle(multi_, easy_);
        if (easy_) curl_easy_cleanup(easy_);
        if (multi_) curl_multi_cleanup(multi_);
    }

    // The outcome is handed over once (the bytes are moved out); a later call
    // gets an error instead of a second copy.
    std::optional<Resultado<Bytes>> wait_for(std::chrono::milliseconds limit) override {
        std::unique_lock lock(m_);
        if (!cv_.wait_for(lock, limit, [&] { return outcome_.has_value(); })) return std::nullopt;
        if (delivered_) return Resultado<Bytes>(fallo("el resultado de esta descarga ya se entregó"));
        delivered_ = true;
        return std::move(*outcome_);
    }

    void on_done(std::function<void()> notify) override {
        {
            std::lock_guard lock(m_);
            if (!outcome_) {
                notify_ = std::move(notify);
                return;
            }
        }
        if (notify) notify();
    }

private:
    void finish(Resultado<Bytes> r) {
        std::function<void()> notify;
        {
            std::lock_guard lock(m_);
            outcome_.emplace(std::move(r));
            notify = std::move(notify_);
        }
        cv_.notify_all();
        if (notify) notify();
    }

    void run() {
        CURLcode code = CURLE_OK;
        for (;;) {
            int running = 0;
            CURLMcode mc = curl_multi_perform(multi_, &running);
            if (abort_) return;
            if (mc != CURLM_OK) {
                finish(fallo("falló la descarga del paquete (curl multi " + std::to_string(static_cast<int>(mc)) + ")"));
                return;
            }
            if (running == 0) {
                int left = 0;
                while (CURLMsg* msg = curl_multi_info_read(multi_, &left))
                    if (msg->msg == CURLMSG_DONE) code = msg->data.result;
                break;
            }
            curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
            if (abort_) return;
        }
        long status = 0;
        curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
        if (code == CURLE_WRITE_ERROR && !write_error_.empty()) {
            finish(fallo(write_error_));
            return;
        }
        if (code != CURLE_OK) {
            finish(fallo(describe(code, status, "el paquete")));
            return;
        }
        try {
            if (on_finished_) on_finished_();
        } catch (...) {
        }
        auto ok = verify(settings_.key, signature_, buffer_);
        if (!ok) {
            Bytes().swap(buffer_);
            finish(fallo(ok.error()));
            return;
        }
        finish(std::move(buffer_));
    }

    static std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
        auto* self = static_cast<CurlDownload*>(user);
        std::size_t n = size * count;
        if (self->abort_) return CURL_WRITEFUNC_ERROR;
        curl_off_t announced = -1;
        curl_easy_getinfo(self->easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        std::optional<std::uint64_t> total;
        if (announced >= 0) total = static_cast<std::uint64_t>(announced);
        try {
            if (total && !self->reserved_) {
                self->reserved_ = true;
                if (*total > MAX_PACKAGE) throw std::length_error("");
                self->buffer_.reserve(static_cast<std::size_t>(*total));
                advise_huge_pages(self->buffer_.data(), self->buffer_.capacity());
            }
            if (self->buffer_.size() + n > MAX_PACKAGE) throw std::length_error("");
            // Same element type on both sides, so the copy is one memcpy rather than a
            // byte-by-byte conversion loop.
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
            self->buffer_.insert(self->buffer_.end(), bytes, bytes + n);
        } catch (const std::length_error&) {
            self->write_error_ = "el paquete supera el tamaño máximo de " + std::to_string(MAX_PACKAGE) + " bytes";
            return CURL_WRITEFUNC_ERROR;
        } catch (const std::bad_alloc&) {
            self->write_error_ = "no alcanzó la memoria para recibir el paquete";
            return CURL_WRITEFUNC_ERROR;
        }
        try {
            if (self->on_chunk_) self->on_chunk_(n, total);
        } catch (...) {
        }
        return n;
    }

    Updater::ChunkCallback on_chunk_;
    Updater::FinishedCallback on_finished_;
    Settings settings_;
    SignatureFile signature_;
    CURLM* multi_ = nullptr;
    CURL* easy_ = nullptr;
    Bytes buffer_;
    bool reserved_ = false;
    std::string write_error_;
    std::atomic<bool> abort_{false};
    std::thread thread_;

    std::mutex m_;
    std::condition_variable cv_;
    std::optional<Resultado<Bytes>> outcome_;
    bool delivered_ = false;
    std::function<void()> notify_;
};

class CurlUpdater : public Updater {
public:
    explicit CurlUpdater(UpdaterConfig c) : config_(std::move(c)) { init_curl_once(); }

    Resultado<std::unique_ptr<UpdateChecker>> create(const UpdaterOptions& options) override {
        if (config_.endpoint.rfind("https://", 0) != 0)
            return fallo("la dirección de actualizaciones no es HTTPS: " + config_.endpoint);
        if (!parse_semver(config_.running_version))
            return fallo("la versión en ejecución no es una versión semántica válida: " + config_.running_version);
        auto s = prepare(config_);
        if (!s) return fallo(s.error());
        return std::unique_ptr<UpdateChecker>(std::make_unique<CurlChecker>(config_, std::move(*s), options));
    }

    std::unique_ptr<UpdateDownload> download(const ActualizacionOfrecida& update, ChunkCallback on_chunk,
                                             FinishedCallback on_finished) override {
        return std::make_unique<CurlDownload>(prepare(config_), update, std::move(on_chunk), std::move(on_finished));
    }

    Resultado<void> can_install() override { return check_installable(config_.install_dir, config_.temp_root); }

    Resultado<void> install(const ActualizacionOfrecida& update, std::vector<std::uint8_t> bytes) override {
        // The core hands over verified bytes only; checking them again here
        // keeps unverified code off the disk whatever the caller does.
        auto key = parse_public_key_base64(config_.public_key_base64);
        if (!key) return fallo(key.error());
        auto signature = parse_signature_base64(update.firma);
        if (!signature) return fallo(signature.error());
        if (auto ok = verify(*key, *signature, bytes); !ok) return fallo(ok.error());
        if (!is_makeself_installer(bytes)) return fallo("el paquete descargado no es un instalador de Vantorel");

        auto started = start_installer(bytes, config_.install_mode, config_.install_dir, config_.temp_root,
                                       config_.log_dir, config_.restart);
        if (!started) return fallo(started.error());
        if (config_.end_process) {
            config_.end_process(0);
        } else {
            std::fflush(nullptr);
            ::_exit(0);
        }
        return {};
    }

private:
    UpdaterConfig config_;
};

}  // namespace

std::shared_ptr<Updater> make_curl_updater(UpdaterConfig config) {
    return std::make_shared<CurlUpdater>(std::move(config));
}

}  // namespace vantorel::net
