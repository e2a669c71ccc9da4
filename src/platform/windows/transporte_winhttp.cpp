// HTTPS GETs over WinHTTP in asynchronous mode: closing the request handle
// is how WinHTTP abandons a request at once, wherever it is waiting.
#include "platform/windows/actualizador_windows.hpp"
#include "platform/windows/certificados_windows.hpp"
#include "platform/windows/plataforma_windows.hpp"
#include "shell/texto.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <winhttp.h>

#include <fmt/format.h>

#include <mutex>

namespace vantorel::windows_backend {
namespace {

// Used twice: as WinHTTP's own limit and in the count that seguir() keeps.
constexpr DWORD MAX_REDIRECCIONES = 5;
// The most that one read, and so one call of on_chunk_, can deliver: 102400 bytes.
constexpr DWORD TAMANO_LECTURA = 100 * 1024;

std::wstring amplio(std::string_view s) { return texto::ruta_de_utf8(s).wstring(); }

// Keeps the number next to the readable text; a time-out ends in " (WinHTTP 12002)".
std::string sufijo(DWORD e) { return fmt::format(" (WinHTTP {})", e); }

// `que` names what was being fetched and is placed inside the sentence. The certificate and TLS
// failures share one message, so the appended code is what tells them apart.
std::string describir(DWORD e, const std::string& que) {
    switch (e) {
        case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
            return "solo se aceptan direcciones HTTPS para " + que + sufijo(e);
        case ERROR_WINHTTP_INVALID_URL:
            return "no es válida la dirección pedida para " + que + sufijo(e);
        case ERROR_WINHTTP_NAME_NOT_RESOLVED:
            return "no se pudo resolver el nombre del servidor de actualizaciones" + sufijo(e);
        case ERROR_WINHTTP_CANNOT_CONNECT:
            return "no se pudo conectar con el servidor de actualizaciones" + sufijo(e);
        case ERROR_WINHTTP_TIMEOUT:
            return "se agotó el tiempo de espera al pedir " + que + sufijo(e);
        case ERROR_WINHTTP_SECURE_FAILURE:
        case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
        case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
        case ERROR_WINHTTP_SECURE_INVALID_CA:
        case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
        case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
        case ERROR_WINHTTP_SECURE_INVALID_CERT:
        case ERROR_WINHTTP_SECURE_CERT_REVOKED:
        case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
            return "no se pudo establecer una conexión segura con el servidor de actualizaciones" + sufijo(e);
        case ERROR_WINHTTP_CONNECTION_ERROR:
            return "se cortó la conexión con el servidor de actualizaciones" + sufijo(e);
        case ERROR_WINHTTP_REDIRECT_FAILED:
            return "demasiadas redirecciones al pedir " + que + sufijo(e);
        case ERROR_NOT_ENOUGH_MEMORY:
            return "no alcanzó la memoria para " + que + sufijo(e);
        default:
            return "falló la conexión al pedir " + que + sufijo(e);
    }
}

// Only the text is lowered, so the prefix must be given in lower case.
bool empieza_con(std::wstring_view texto, std::wstring_view prefijo) {
    if (texto.size() < prefijo.size()) return false;
    for (std::size_t i = 0; i < prefijo.size(); ++i)
        if (std::towlower(texto[i]) != prefijo[i]) return false;
    return true;
}

// An address with a scheme other than https (a relative one keeps https).
bool sale_de_https(std::wstring_view url) {
    auto dos_puntos = url.find(L"://");
    auto barra = url.find(L'/');
    return dos_puntos != std::wstring_view::npos && dos_puntos < barra && !empieza_con(url, L"https://");
}

// The host part of an absolute address.
std::wstring host_de(const std::wstring& url) {
    URL_COMPONENTS c{};
    c.dwStructSize = sizeof c;
    // A length of -1 asks for a pointer into `url` instead of a copy, so the host is copied out
    // before returning. A relative address does not parse and gives an empty string, which makes
    // the caller keep the previous host.
    c.dwHostNameLength = static_cast<DWORD>(-1);
    if (!::WinHttpCrackUrl(url.c_str(), 0, 0, &c) || !c.lpszHostName) return {};
    return std::wstring(c.lpszHostName, c.dwHostNameLength);
}

// One GET, driven by WinHTTP's callbacks. iniciar() sends it, and each notice enters al_aviso(),
// where seguir() starts the next step under m_. Whoever ends the request takes solicitud_ and
// leaves null, so the handle is closed once. The closing notice then frees the other handles and
// the reference in vida_ that kept the object alive.
class Peticion final : public std::enable_shared_from_this<Peticion> {
public:
    Peticion(const AjustesCliente& ajustes, PedidoHttps pedido, Updater::ChunkCallback on_chunk,
             Updater::DoneCallback on_done)
        : ajustes_(ajustes),
          pedido_(std::move(pedido)),
          on_chunk_(std::move(on_chunk)),
          on_done_(std::move(on_done)),
          buffer_(TAMANO_LECTURA) {}

    void iniciar() {
        HINTERNET a_cerrar = nullptr;
        {
            std::lock_guard lock(m_);
            // A failure here calls on_done_ before iniciar() returns, so the owner must be ready
            // for that.
            if (auto r = abrir(); !r) {
                terminar(fallo(r.error()));
                a_cerrar = solicitud_;
                solicitud_ = nullptr;
                // Once a request handle exists, its closing notice releases the connection and the
                // session. Without one no such notice comes, so they are closed here.
                if (!a_cerrar) cerrar_resto();
            }
        }
        // Closed outside the lock, because closing may bring the last notice, which can release
        // the object together with its mutex.
        if (a_cerrar) ::WinHttpCloseHandle(a_cerrar);
    }

    // After this, no callback of the owner runs.
    void abandonar() {
        // Closing the handle can release vida_; this reference keeps the object alive until the
        // method returns.
        auto yo = shared_from_this();
        HINTERNET a_cerrar = nullptr;
        {
            std::lock_guard lock(m_);
            // Taking the lock waits for a notice being handled on another thread. Later ones find
            // terminada_ set and skip seguir(), so the owner's callbacks stay silent.
            abandonada_ = true;
            terminada_ = true;
            a_cerrar = solicitud_;
            solicitud_ = nullptr;
        }
        if (a_cerrar) ::WinHttpCloseHandle(a_cerrar);
    }

    static void CALLBACK aviso(HINTERNET, DWORD_PTR contexto, DWORD estado, LPVOID info, DWORD largo) {
        // The context is set on the request handle alone, so notices about the session or the
        // connection arrive with zero and are ignored.
        if (contexto) reinterpret_cast<Peticion*>(contexto)->al_aviso(estado, info, largo);
    }

private:
    Resultado<void> abrir() {
        std::wstring url = amplio(pedido_.url);
        // The parts come back as pointers into `url`, which has to live until they have been
        // copied.
        URL_COMPONENTS c{};
        c.dwStructSize = sizeof c;
        c.dwHostNameLength = static_cast<DWORD>(-1);
        c.dwUrlPathLength = static_cast<DWORD>(-1);
        c.dwExtraInfoLength = static_cast<DWORD>(-1);
        if (!::WinHttpCrackUrl(url.c_str(), 0, 0, &c)) return fallo(describir(::GetLastError(), pedido_.que));
        if (c.nScheme != INTERNET_SCHEME_HTTPS)
            return fallo(describir(ERROR_WINHTTP_UNRECOGNIZED_SCHEME, pedido_.que));
        std::wstring host(c.lpszHostName, c.dwHostNameLength);
        // An IPv6 literal goes to the connection without its brackets.
        if (host.size() > 2 && host.front() == L'[' && host.back() == L']') host = host.substr(1, host.size() - 2);
        host_ = host;
        // WinHttpOpenRequest takes path and query as one string: "/a" and "?v=1" become "/a?v=1".
        // An empty path turns into "/".
        std::wstring ruta(c.lpszUrlPath, c.dwUrlPathLength);
        if (c.lpszExtraInfo) ruta.append(c.lpszExtraInfo, c.dwExtraInfoLength);
        if (ruta.empty()) ruta = L"/";

        // The proxy the user set for the system, as the browser finds it.
        sesion_ = ::WinHttpOpen(ajustes_.user_agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
        // Versions of Windows before 8.1 do not know the automatic proxy mode, so the older
        // default mode is tried next.
        if (!sesion_)
            sesion_ = ::WinHttpOpen(ajustes_.user_agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                    WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
        if (!sesion_) return fallo(describir(::GetLastError(), pedido_.que));
        // Set on the session before the other handles are opened, because they inherit the
        // callback from it.
        if (::WinHttpSetStatusCallback(sesion_, &Peticion::aviso, WINHTTP_CALLBACK_FLAG_ALL_NOTIFICATIONS, 0) ==
            WINHTTP_INVALID_STATUS_CALLBACK)
            return fallo(describir(::GetLastError(), pedido_.que));
        // The check's limit bounds every wait; a download waits as long as
        // the server takes (the caller watches it for stalls).
        int ms = pedido_.timeout ? static_cast<int>(pedido_.timeout->count()) : 0;
        // The order is resolve, connect, send, receive, and 0 means no limit. A timeout of 10000
        // puts 10 s on all four; without one they are 0, 60000, 30000 and 0.
        if (!::WinHttpSetTimeouts(sesion_, ms, pedido_.timeout ? ms : 60000, pedido_.timeout ? ms : 30000, ms))
            return fallo(describir(::GetLastError(), pedido_.que));
        // The wait for the response headers has a limit of its own, 90 s by default, which would
        // otherwise apply to a download too.
        DWORD respuesta = pedido_.timeout ? static_cast<DWORD>(ms) : INFINITE;
        ::WinHttpSetOption(sesion_, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &respuesta, sizeof respuesta);

        // Only prepares the handle; the network is first used when the request is sent.
        conexion_ = ::WinHttpConnect(sesion_, host.c_str(), c.nPort, 0);
        if (!conexion_) return fallo(describir(::GetLastError(), pedido_.que));
        solicitud_ = ::WinHttpOpenRequest(conexion_, L"GET", ruta.c_str(), nullptr, WINHTTP_NO_REFERER,
                                          WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE);
        if (!solicitud_) return fallo(describir(::GetLastError(), pedido_.que));
        // From here WinHTTP reports the handle's closing, the last callback.
        vida_ = shared_from_this();
        // The raw pointer stays valid because vida_ holds the object until the closing notice. It
        // is set before the steps below can fail, since that notice needs it to find the object
        // and release it.
        DWORD_PTR contexto = reinterpret_cast<DWORD_PTR>(this);
        ::WinHttpSetOption(solicitud_, WINHTTP_OPTION_CONTEXT_VALUE, &contexto, sizeof contexto);

        DWORD maximo = MAX_REDIRECCIONES;
        // The policy stops a redirection to plain HTTP, while https to https is still followed.
        DWORD politica = WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP;
        // One connection per request: dropping the request closes it.
        DWORD sin_reuso = WINHTTP_DISABLE_KEEP_ALIVE;
        if (!::WinHttpSetOption(solicitud_, WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &maximo, sizeof maximo) ||
            !::WinHttpSetOption(solicitud_, WINHTTP_OPTION_REDIRECT_POLICY, &politica, sizeof politica) ||
            !::WinHttpSetOption(solicitud_, WINHTTP_OPTION_DISABLE_FEATURE, &sin_reuso, sizeof sin_reuso))
            return fallo(describir(::GetLastError(), pedido_.que));
        if (!ajustes_.ca_extra.empty()) {
            // WinHTTP would refuse a root it does not know; the chain is
            // checked here instead, against the system and the extra CAs,
            // before anything of the answer is read.
            DWORD flags = 0, n = sizeof flags;
            ::WinHttpQueryOption(solicitud_, WINHTTP_OPTION_SECURITY_FLAGS, &flags, &n);
            // Only the unknown root is waived; WinHTTP still checks the name and the dates. The
            // current flags are read first so that adding one does not clear the others.
            flags |= SECURITY_FLAG_IGNORE_UNKNOWN_CA;
            if (!::WinHttpSetOption(solicitud_, WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof flags))
                return fallo(describir(::GetLastError(), pedido_.que));
        }
        // Returns without waiting for the server. SENDREQUEST_COMPLETE or REQUEST_ERROR tells the
        // outcome, possibly on this same thread while m_ is held.
        if (!::WinHttpSendRequest(solicitud_, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0,
                                  contexto))
            return fallo(describir(::GetLastError(), pedido_.que));
        return {};
    }

    // Child handles go before the session that contains them. Both end up null, so calling this
    // again does nothing.
    void cerrar_resto() {
        if (conexion_) ::WinHttpCloseHandle(conexion_);
        if (sesion_) ::WinHttpCloseHandle(sesion_);
        conexion_ = sesion_ = nullptr;
    }

    void al_aviso(DWORD estado, LPVOID info, DWORD largo) {
        if (estado == WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) {
            // Declared outside the locked block so that the mutex is released before the object
            // that contains it can be destroyed.
            std::shared_ptr<Peticion> yo;
            {
                std::lock_guard lock(m_);
                cerrar_resto();
                yo = std::move(vida_);
            }
            return;  // `yo` may be the last owner
        }
        // on_done_ may make the owner let go of the request; this reference keeps the object alive
        // until the notice has been handled.
        std::shared_ptr<Peticion> yo;
        HINTERNET a_cerrar = nullptr;
        {
            std::lock_guard lock(m_);
            yo = vida_;
            if (!terminada_) seguir(estado, info, largo);
            // Also true when an earlier notice or abandonar() finished the request; solicitud_ is
            // then already null and nothing is closed twice.
            if (terminada_) {
                a_cerrar = solicitud_;
                solicitud_ = nullptr;
            }
        }
        if (a_cerrar) ::WinHttpCloseHandle(a_cerrar);
    }

    // Runs with m_ held, and only while the request is unfinished. The normal path is send,
    // receive the response, read the headers, then read blocks until an empty one; each notice
    // starts the next operation.
    void seguir(DWORD estado, LPVOID info, DWORD largo) {
        switch (estado) {
            case WINHTTP_CALLBACK_STATUS_SENDING_REQUEST:
                // The connection is up: with extra CAs, check its certificate
                // before the request goes out when WinHTTP already has it.
                if (!ajustes_.ca_extra.empty() && !certificado_aceptable(false)) rechazar_tls();
                break;
            case WINHTTP_CALLBACK_STATUS_REDIRECT: {
                // WinHTTP follows the redirection by itself; this step checks the target and can
                // end the request. With a limit of 5, the sixth redirection makes the counter 6
                // and is refused.
                std::wstring_view destino(info ? static_cast<const wchar_t*>(info) : L"");
                // The name the next certificate must carry (a relative address keeps it).
                if (auto h = host_de(std::wstring(destino)); !h.empty()) host_ = h;
                if (sale_de_https(destino)) {
                    terminar(fallo(describir(ERROR_WINHTTP_UNRECOGNIZED_SCHEME, pedido_.que)));
                } else if (++redirecciones_ > MAX_REDIRECCIONES) {
                    terminar(fallo(describir(ERROR_WINHTTP_REDIRECT_FAILED, pedido_.que)));
                }
                break;
            }
            case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
                // Checked here and again when the headers arrive, because a redirection in between
                // may have led to another server.
                if (!conexion_aceptable()) break;
                if (!::WinHttpReceiveResponse(solicitud_, nullptr)) {
                    DWORD e = ::GetLastError();
                    // WinHTTP uses one code both for a target refused by the policy and for too
                    // many hops, so the cause is worked out before the message is written.
                    if (e == ERROR_WINHTTP_REDIRECT_FAILED) e = redireccion_fallida();
                    terminar(fallo(describir(e, pedido_.que)));
                }
                break;
            case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
                if (!conexion_aceptable()) break;
                if (cabeceras()) leer();
                break;
            case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
                // `info` points into buffer_, and `largo` is the number of bytes read, 0 at the
                // end of the body.
                trozo(static_cast<const std::uint8_t*>(info), largo);
                break;
            case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR: {
                auto* r = static_cast<WINHTTP_ASYNC_RESULT*>(info);
                // The result structure carries the failure's code; without it a generic internal
                // error is reported.
                DWORD e = r ? r->dwError : ERROR_WINHTTP_INTERNAL_ERROR;
                if (tls_rechazado_) e = ERROR_WINHTTP_SECURE_FAILURE;
                if (e == ERROR_WINHTTP_REDIRECT_FAILED) e = redireccion_fallida();
                terminar(fallo(describir(e, pedido_.que)));
                break;
            }
            default:
                break;
        }
    }

    void rechazar_tls() {
        tls_rechazado_ = true;
        terminar(fallo(describir(ERROR_WINHTTP_SECURE_FAILURE, pedido_.que)));
    }

    // `exigido`: the certificate must be there by now.
    bool certificado_aceptable(bool exigido) {
        PCCERT_CONTEXT cert = nullptr;
        DWORD n = sizeof cert;
        // A missing certificate is tolerated while sending starts, since it may not be available
        // yet. Once `exigido` is true, its absence is a refusal.
        if (!::WinHttpQueryOption(solicitud_, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &cert, &n) || !cert) return !exigido;
        // host_ follows the redirections, so the certificate is compared with the server being
        // asked now. The context returned by the query belongs to the caller and has to be freed.
        bool ok = cadena_confiable(cert, host_, ajustes_.ca_extra);
        ::CertFreeCertificateContext(cert);
        return ok;
    }

    // What must hold of the connection before its answer is read.
    bool conexion_aceptable() {
        if (!ajustes_.ca_extra.empty() && !certificado_aceptable(true)) {
            rechazar_tls();
            return false;
        }
        // A host name can resolve to both IPv4 and IPv6, so the family is checked on the address
        // actually reached.
        if (pedido_.solo_ipv4) {
            WINHTTP_CONNECTION_INFO info{};
            info.cbSize = sizeof info;
            DWORD n = sizeof info;
            if (::WinHttpQueryOption(solicitud_, WINHTTP_OPTION_CONNECTION_INFO, &info, &n) &&
                info.RemoteAddress.ss_family != AF_INET) {
                terminar(fallo("no se pudo conectar por IPv4 con el servidor de actualizaciones" +
                               sufijo(ERROR_WINHTTP_CANNOT_CONNECT)));
                return false;
            }
        }
        return true;
    }

    // Why a redirection was not followed: the policy refuses plain HTTP, and
    // past the limit WinHTTP stops.
    DWORD redireccion_fallida() {
        // The size is given in bytes, not characters. A Location that does not fit makes the query
        // fail, and the count then decides: 2 redirections point to the policy, 5 to the limit.
        wchar_t destino[2048] = L"";
        DWORD b = sizeof destino;
        if (::WinHttpQueryHeaders(solicitud_, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX, destino, &b,
                                  WINHTTP_NO_HEADER_INDEX) &&
            sale_de_https(destino))
            return ERROR_WINHTTP_UNRECOGNIZED_SCHEME;
        // Without the answer at hand: short of the limit, only the policy refuses.
        return redirecciones_ < MAX_REDIRECCIONES ? ERROR_WINHTTP_UNRECOGNIZED_SCHEME : ERROR_WINHTTP_REDIRECT_FAILED;
    }

    // The status and the announced length; false when the request ended here.
    bool cabeceras() {
        DWORD estado = 0, n = sizeof estado;
        // The number flag makes WinHTTP write the status as a DWORD instead of text.
        if (!::WinHttpQueryHeaders(solicitud_, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                   WINHTTP_HEADER_NAME_BY_INDEX, &estado, &n, WINHTTP_NO_HEADER_INDEX)) {
            terminar(fallo(describir(::GetLastError(), pedido_.que)));
            return false;
        }
        if (estado >= 300 && estado < 400) {
            // Not followed: to plain HTTP, or past the limit.
            terminar(fallo(describir(redireccion_fallida(), pedido_.que)));
            return false;
        }
        // The body of an error answer is not read, so on_chunk_ never receives an error page as
        // data.
        if (estado >= 400) {
            terminar(fallo("el servidor de actualizaciones respondió HTTP " + std::to_string(estado) + " al pedir " +
                           pedido_.que));
            return false;
        }
        wchar_t texto[32] = L"";
        DWORD b = sizeof texto;
        // The length is optional: a chunked answer announces none. largo_ then stays empty, and
        // on_chunk_ is called without a total.
        if (::WinHttpQueryHeaders(solicitud_, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, texto, &b,
                                  WINHTTP_NO_HEADER_INDEX)) {
            wchar_t* fin = nullptr;
            unsigned long long v = std::wcstoull(texto, &fin, 10);
            // The text must be a number to its last character: "123" is taken, "123abc" is
            // ignored.
            if (fin && fin != texto && *fin == L'\0') largo_ = v;
        }
        return true;
    }

    void leer() {
        // In asynchronous mode the byte count must be null; it arrives with READ_COMPLETE. buffer_
        // belongs to WinHTTP until then, so only one read may be pending.
        if (!::WinHttpReadData(solicitud_, buffer_.data(), static_cast<DWORD>(buffer_.size()), nullptr))
            terminar(fallo(describir(::GetLastError(), pedido_.que)));
    }

    void trozo(const std::uint8_t* datos, DWORD n) {
        // An empty block marks the end of the body. If 1000 bytes were announced and 900 arrived,
        // that is an error; with no announced length, any end counts as complete.
        if (n == 0) {
            if (largo_ && recibido_ < *largo_)
                terminar(fallo("la conexión se cortó antes de recibir todo " + pedido_.que +
                               sufijo(ERROR_WINHTTP_CONNECTION_ERROR)));
            else
                terminar({});
            return;
        }
        recibido_ += n;
        bool seguir_leyendo = true;
        try {
            // The chunk is a view of buffer_ that the next read overwrites, so the callback must
            // copy what it wants to keep. It runs with m_ held. Returning false stops the
            // download, and so does an exception, which must not travel up through WinHTTP.
            if (on_chunk_) seguir_leyendo = on_chunk_({datos, n}, largo_);
        } catch (...) {
            seguir_leyendo = false;
        }
        if (!seguir_leyendo) {
            terminar(fallo("se abandonó la descarga del paquete"));
            return;
        }
        // Asked for only after the callback has returned, so the owner's pace also sets the pace
        // of the download.
        leer();
    }

    // Once; the owner hears of it unless it let go first.
    void terminar(Resultado<void> r) {
        // Several paths can reach this for one request; the first result is the one reported. The
        // flag is set before on_done_ runs, so a nested call returns here.
        if (terminada_) return;
        terminada_ = true;
        if (abandonada_) return;
        try {
            if (on_done_) on_done_(std::move(r));
        } catch (...) {
        }
    }

    const AjustesCliente ajustes_;  // its own copy: it may outlive the updater
    PedidoHttps pedido_;
    Updater::ChunkCallback on_chunk_;
    Updater::DoneCallback on_done_;
    // Recursive: WinHTTP may call back on the thread that is inside one of
    // its functions, and an owner may drop the request from its callback.
    std::recursive_mutex m_;
    // Set when the owner let go, whereas terminada_ is also set when the request ends by itself.
    // Both are guarded by m_.
    bool abandonada_ = false;
    bool terminada_ = false;
    bool tls_rechazado_ = false;
    HINTERNET sesion_ = nullptr;
    HINTERNET conexion_ = nullptr;
    HINTERNET solicitud_ = nullptr;
    // A deliberate reference to itself, set once the request handle exists and dropped at its
    // closing notice, so WinHTTP never calls into a destroyed object.
    std::shared_ptr<Peticion> vida_;
    std::vector<std::uint8_t> buffer_;
    // Empty while the server has announced no usable length, which is different from an announced
    // 0.
    std::optional<std::uint64_t> largo_;
    std::uint64_t recibido_ = 0;
    DWORD redirecciones_ = 0;
    std::wstring host_;  // of the address being asked now
};

// What the owner holds: destroying it abandons the request. The Peticion inside may live a little
// longer, until WinHTTP reports the handle closed.
class PeticionWinHttp final : public PeticionEnCurso {
public:
    explicit PeticionWinHttp(std::shared_ptr<Peticion> p) : p_(std::move(p)) {}
    ~PeticionWinHttp() override { p_->abandonar(); }

private:
    std::shared_ptr<Peticion> p_;
};

}  // namespace

std::unique_ptr<PeticionEnCurso> iniciar_get(const AjustesCliente& ajustes, const PedidoHttps& pedido,
                                             Updater::ChunkCallback on_chunk, Updater::DoneCallback on_done) {
    auto p = std::make_shared<Peticion>(ajustes, pedido, std::move(on_chunk), std::move(on_done));
    // A failed start is reported through on_done, possibly before this function returns; the
    // caller receives an object either way.
    p->iniciar();
    return std::make_unique<PeticionWinHttp>(std::move(p));
}

}  // namespace vantorel::windows_backend
