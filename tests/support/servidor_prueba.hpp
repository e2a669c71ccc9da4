#pragma once
// The tests' one HTTP server on 127.0.0.1, on a given port or an ephemeral
// one. One request per connection, each on its own thread unless asked to
// answer them in turn. It keeps every request it saw, serves pages and
// redirects, can hold a page back until told, keeps what pages report, and
// hands any request to the test's own handlers first (which may answer raw
// bytes or leave the connection open).
// The page-side helpers that report a call's outcome are here too.
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vantorel::prueba {

inline constexpr auto ESPERA_PAGINAS = std::chrono::seconds(30);

// What the page-side helpers of every test page do: run a call and post its
// outcome, {clave, ok, valor | error}, to "/resultado" of the page's server.
inline const std::string AYUDA_JS = R"(
const informar = (clave, r, destino = '/resultado') =>
  fetch(destino, {method: 'POST', mode: 'no-cors', body: JSON.stringify(Object.assign({clave}, r))});
const probar = (clave, f, destino) => {
  let p;
  try { p = f(); } catch (e) { informar(clave, {ok: false, excepcion: String(e && e.name)}, destino); return; }
  p.then(v => informar(clave, {ok: true, valor: v}, destino), e => informar(clave, {ok: false, error: e}, destino));
};
)";

inline std::string pagina_con(const std::string& script) {
    return "<!doctype html><meta charset=\"utf-8\"><script>" + AYUDA_JS + script + "</script>";
}

// Percent-decoding of a query value ('+' is a space).
inline std::string decodificar_url(const std::string& s) {
    auto hex = [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                                                           : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
    };
    std::string r;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            r += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
            i += 2;
        } else {
            r += s[i] == '+' ? ' ' : s[i];
        }
    }
    return r;
}

class ServidorPrueba {
public:
    struct Pedido {
        std::string metodo, ruta, consulta;  // ruta without the query
        std::string cuerpo;                  // by Content-Length
        std::string crudo;                   // every byte read, headers and body

        // The decoded value of `nombre` in the query, or empty.
        std::string parametro(const std::string& nombre) const {
            std::size_t desde = 0;
            while (desde <= consulta.size()) {
                auto hasta = consulta.find('&', desde);
                if (hasta == std::string::npos) hasta = consulta.size();
                const std::string par = consulta.substr(desde, hasta - desde);
                auto igual = par.find('=');
                if (igual != std::string::npos && par.substr(0, igual) == nombre)
                    return decodificar_url(par.substr(igual + 1));
                desde = hasta + 1;
            }
            return {};
        }
    };

    struct Respuesta {
        int estado = 200;
        std::string cuerpo;
        std::string tipo = "text/html; charset=utf-8";
        std::string cabeceras;               // extra lines, each ending in \r\n
        std::optional<std::string> bytes;    // sent as they are, instead of an HTTP answer
        bool cerrar = true;                  // false: keep the connection open without sending more

        static Respuesta tal_cual(std::string b, bool cerrar = true) {
            Respuesta r;
            r.bytes = std::move(b);
            r.cerrar = cerrar;
            return r;
        }
    };

    // Answers the request, or passes it on with nullopt.
    using Manejador = std::function<std::optional<Respuesta>(const Pedido&)>;

    // Port 0: an ephemeral one. Throws when it cannot listen.
    explicit ServidorPrueba(std::uint16_t puerto = 0) : ServidorPrueba(puerto, nullptr) {}
    // With a first handler, in place before the first request. `de_a_uno`:
    // connections are answered in turn on the accepting thread, which spares
    // a thread per request where figures are measured.
    ServidorPrueba(std::uint16_t puerto, Manejador m, bool de_a_uno = false) : de_a_uno_(de_a_uno) {
        if (m) manejadores_.push_back(std::move(m));
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int uno = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &uno, sizeof uno);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(puerto);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 64) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
            if (fd_ >= 0) ::close(fd_);
            throw std::runtime_error("no se pudo escuchar en el puerto " + std::to_string(puerto));
        }
        puerto_ = ntohs(a.sin_port);
        aceptador_ = std::thread([this] { aceptar(); });
    }

    ~ServidorPrueba() {
        {
            std::lock_guard l(m_);
            parar_ = true;
            retenidas_.clear();
        }
        cv_.notify_all();
        aceptador_.join();
        // Connections finish their answer on their own threads.
        std::unique_lock l(m_);
        cv_.wait(l, [&] { return activas_ == 0; });
        for (int c : abiertas_) ::close(c);
        ::close(fd_);
    }

    ServidorPrueba(const ServidorPrueba&) = delete;
    ServidorPrueba& operator=(const ServidorPrueba&) = delete;

    std::uint16_t puerto() const { return puerto_; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(puerto_); }

    // Handlers see each request before pages, redirects and reports, in the
    // order they were added.
    void atender(Manejador m) {
        std::lock_guard l(m_);
        manejadores_.push_back(std::move(m));
    }
    // A header line on every HTTP answer, e.g. for pages of other origins.
    void cabecera_comun(const std::string& nombre, const std::string& valor) {
        std::lock_guard l(m_);
        comunes_ += nombre + ": " + valor + "\r\n";
    }

    void pagina(const std::string& ruta, std::string html) {
        std::lock_guard l(m_);
        paginas_[ruta] = std::move(html);
    }
    // `ruta` answers with a redirect to `destino`.
    void redirigir(const std::string& ruta, std::string destino) {
        std::lock_guard l(m_);
        redirecciones_[ruta] = std::move(destino);
    }
    // The page at `ruta` is answered only after soltar(ruta).
    void retener(const std::string& ruta) {
        std::lock_guard l(m_);
        retenidas_.insert(ruta);
    }
    void soltar(const std::string& ruta) {
        std::lock_guard l(m_);
        retenidas_.erase(ruta);
        cv_.notify_all();
    }

    // Every request so far, as read, in order of arrival.
    std::vector<std::string> pedidos() {
        std::lock_guard l(m_);
        return pedidos_;
    }
    std::size_t cantidad() {
        std::lock_guard l(m_);
        return pedidos_.size();
    }
    bool esperar_pedido(const std::string& ruta, std::chrono::milliseconds limite = ESPERA_PAGINAS) {
        std::unique_lock l(m_);
        return cv_.wait_for(l, limite, [&] { return pedidas_.count(ruta) > 0; });
    }

    // Pages report in two ways: POST /resultado with a JSON object that has
    // a "clave" (kept whole), or GET /informe?CLAVE=VALOR (kept as a string).
    void anotar(const std::string& clave, nlohmann::json valor) {
        {
            std::lock_guard l(m_);
            informes_[clave] = std::move(valor);
        }
        cv_.notify_all();
    }
    std::optional<nlohmann::json> resultado(const std::string& clave,
                                            std::chrono::milliseconds limite = ESPERA_PAGINAS) {
        std::unique_lock l(m_);
        cv_.wait_for(l, limite, [&] { return informes_.count(clave) > 0; });
        if (!informes_.count(clave)) return std::nullopt;
        return informes_[clave];
    }
    std::optional<std::string> informe(const std::string& clave, std::chrono::milliseconds limite = ESPERA_PAGINAS) {
        auto j = resultado(clave, limite);
        if (!j || !j->is_string()) return std::nullopt;
        return j->get<std::string>();
    }

private:
    static const char* razon(int estado) {
        switch (estado) {
            case 200: return "OK";
            case 204: return "No Content";
            case 302: return "Found";
            case 404: return "Not Found";
            default: return "X";
        }
    }

    void aceptar() {
        for (;;) {
            {
                std::lock_guard l(m_);
                if (parar_) return;
            }
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            if (de_a_uno_) {
                const bool cerrar = conversar(c);
                std::lock_guard l(m_);
                if (cerrar) ::close(c);
                else abiertas_.push_back(c);
                continue;
            }
            {
                std::lock_guard l(m_);
                ++activas_;
            }
            std::thread([this, c] {
                const bool cerrar = conversar(c);
                std::lock_guard l(m_);
                if (cerrar) ::close(c);
                else abiertas_.push_back(c);
                --activas_;
                cv_.notify_all();
            }).detach();
        }
    }

    // Reads the headers and a body of Content-Length, each wait bounded.
    static Pedido leer(int c) {
        std::string datos;
        char buf[16384];
        std::size_t fin = std::string::npos, largo = 0;
        for (;;) {
            if (fin == std::string::npos && (fin = datos.find("\r\n\r\n")) != std::string::npos) {
                std::string cabeceras = datos.substr(0, fin);
                for (auto& ch : cabeceras) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
                if (auto p = cabeceras.find("\r\ncontent-length:"); p != std::string::npos)
                    largo = std::stoul(cabeceras.substr(p + 17));
            }
            if (fin != std::string::npos && datos.size() >= fin + 4 + largo) break;
            pollfd q{c, POLLIN, 0};
            if (::poll(&q, 1, 2000) <= 0) break;
            ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) break;
            datos.append(buf, static_cast<std::size_t>(n));
        }
        Pedido p;
        p.crudo = datos;
        if (fin != std::string::npos) p.cuerpo = datos.substr(fin + 4, largo);
        const std::string linea = datos.substr(0, datos.find("\r\n"));
        const auto e1 = linea.find(' ');
        if (e1 == std::string::npos) return p;
        const auto e2 = linea.find(' ', e1 + 1);
        p.metodo = linea.substr(0, e1);
        const std::string destino = linea.substr(e1 + 1, e2 == std::string::npos ? std::string::npos : e2 - e1 - 1);
        const auto interrogacion = destino.find('?');
        p.ruta = destino.substr(0, interrogacion);
        if (interrogacion != std::string::npos) p.consulta = destino.substr(interrogacion + 1);
        return p;
    }

    // Answers one request; false to keep the connection open.
    bool conversar(int c) {
        const auto p = leer(c);
        std::vector<Manejador> manejadores;
        {
            std::lock_guard l(m_);
            pedidos_.push_back(p.crudo);
            pedidas_.insert(p.ruta);
            manejadores = manejadores_;
        }
        cv_.notify_all();
        std::optional<Respuesta> r;
        for (auto& m : manejadores)
            if ((r = m(p))) break;
        if (!r) r = propia(p);
        std::string bytes;
        if (r->bytes) {
            bytes = *r->bytes;
        } else {
            std::lock_guard l(m_);
            bytes = "HTTP/1.1 " + std::to_string(r->estado) + " " + razon(r->estado) + "\r\n" + r->cabeceras +
                    comunes_ + "Content-Type: " + r->tipo + "\r\nConnection: close\r\nContent-Length: " +
                    std::to_string(r->cuerpo.size()) + "\r\n\r\n" + r->cuerpo;
        }
        std::size_t hecho = 0;
        while (hecho < bytes.size()) {
            ssize_t n = ::send(c, bytes.data() + hecho, bytes.size() - hecho, MSG_NOSIGNAL);
            if (n <= 0) break;
            hecho += static_cast<std::size_t>(n);
        }
        return r->cerrar;
    }

    // Reports, redirects and pages.
    Respuesta propia(const Pedido& p) {
        Respuesta r;
        if (p.metodo == "POST" && p.ruta == "/resultado") {
            auto j = nlohmann::json::parse(p.cuerpo, nullptr, false);
            if (j.is_object() && j.contains("clave") && j["clave"].is_string())
                anotar(j["clave"].get<std::string>(), j);
            return r;
        }
        if (p.metodo == "GET" && p.ruta == "/informe" && !p.consulta.empty()) {
            const auto igual = p.consulta.find('=');
            anotar(p.consulta.substr(0, igual),
                   igual == std::string::npos ? "" : decodificar_url(p.consulta.substr(igual + 1)));
            return r;
        }
        std::unique_lock l(m_);
        cv_.wait(l, [&] { return retenidas_.count(p.ruta) == 0; });
        if (auto d = redirecciones_.find(p.ruta); d != redirecciones_.end()) {
            r.estado = 302;
            r.cabeceras = "Location: " + d->second + "\r\n";
        } else if (auto pg = paginas_.find(p.ruta); pg != paginas_.end()) {
            r.cuerpo = pg->second;
        } else {
            r.estado = 404;
        }
        return r;
    }

    const bool de_a_uno_ = false;
    int fd_ = -1;
    std::uint16_t puerto_ = 0;
    std::thread aceptador_;
    std::mutex m_;
    std::condition_variable cv_;
    bool parar_ = false;
    int activas_ = 0;
    std::vector<int> abiertas_;
    std::vector<Manejador> manejadores_;
    std::string comunes_;
    std::map<std::string, std::string> paginas_;
    std::map<std::string, std::string> redirecciones_;
    std::set<std::string> retenidas_;
    std::set<std::string> pedidas_;
    std::vector<std::string> pedidos_;
    std::map<std::string, nlohmann::json> informes_;
};

inline std::string local(const ServidorPrueba& s, const std::string& ruta) {
    return "http://localhost:" + std::to_string(s.puerto()) + ruta;
}
inline std::string ip(const ServidorPrueba& s, const std::string& ruta) { return s.base() + ruta; }

// An answer of 200 with a JSON body, over HTTP/1.0, as the local services give.
inline std::string http_200(const std::string& cuerpo) {
    return "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(cuerpo.size()) +
           "\r\nConnection: close\r\n\r\n" + cuerpo;
}

}  // namespace vantorel::prueba
