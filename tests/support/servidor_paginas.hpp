/*
 * Serves registered pages over real sockets and lets a test wait for what they do. An accepting
 * thread gives each connection its own thread, which reads one request, answers it and closes the
 * socket. The test and those threads meet in maps and sets under one mutex, and a condition
 * variable wakes whoever waits for a request, a posted outcome or the release of a held page.
 * Pages and holds must be registered before the view asks for them.
 */
#pragma once
// Pages for real web views in tests: a tiny HTTP server on 127.0.0.1 that
// serves them and keeps what they post back, and the page-side helpers that
// post a call's outcome.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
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

// The helpers come first so the script can call them. The script is inserted as it is: a literal
// closing script tag inside it would end the element early.
inline std::string pagina_con(const std::string& script) {
    return "<!doctype html><meta charset=\"utf-8\"><script>" + AYUDA_JS + script + "</script>";
}

// ---------------------------------------------------------------------------
// A tiny HTTP server on 127.0.0.1 and an ephemeral port: serves pages, keeps
// the outcomes pages post, and can hold a page back until told.

class Servidor {
public:
    Servidor() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A failed listen marks the test as failed but does not throw: the port stays 0 and no
        // accepting thread starts, which is why the destructor checks joinable.
        if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 32) != 0) {
            ADD_FAILURE() << "el servidor de prueba no pudo escuchar";
            return;
        }
        socklen_t n = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
        puerto_ = ntohs(a.sin_port);
        aceptador_ = std::thread([this] {
            for (;;) {
                int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (c < 0) return;
                std::lock_guard l(m_);
                clientes_.emplace_back([this, c] { atender(c); });
            }
        });
    }
    // Held pages are released first, or their threads would never finish; the shutdown then makes
    // accept4 fail, which ends the accepting thread. After that join clientes_ can no longer grow,
    // so it is walked without the lock, which the remaining threads still need.
    ~Servidor() {
        {
            std::lock_guard l(m_);
            retenidas_.clear();
            cv_.notify_all();
        }
        shutdown(fd_, SHUT_RDWR);
        if (aceptador_.joinable()) aceptador_.join();
        for (auto& t : clientes_) t.join();
        close(fd_);
    }

    std::uint16_t puerto() const { return puerto_; }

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
    bool esperar_pedido(const std::string& ruta) {
        std::unique_lock l(m_);
        return cv_.wait_for(l, ESPERA_PAGINAS, [&] { return pedidas_.count(ruta) > 0; });
    }
    // The outcome a page posted under `clave`.
    std::optional<nlohmann::json> resultado(const std::string& clave) {
        std::unique_lock l(m_);
        // The wait lets go of the mutex, so the posting thread can store the outcome. Reading does
        // not remove it; a later post with the same clave replaces it.
        cv_.wait_for(l, ESPERA_PAGINAS, [&] { return resultados_.count(clave) > 0; });
        if (!resultados_.count(clave)) return std::nullopt;
        return resultados_[clave];
    }

private:
    void atender(int c) {
        timeval tv{5, 0};
        // Bounds each recv to 5 s, so a connection that sends nothing cannot keep its thread, and
        // the destructor that joins it, waiting for ever.
        setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        std::string pedido;
        char buf[4096];
        std::size_t fin_cabecera;
        while ((fin_cabecera = pedido.find("\r\n\r\n")) == std::string::npos) {
            ssize_t k = recv(c, buf, sizeof buf, 0);
            if (k <= 0) return (void)close(c);
            pedido.append(buf, static_cast<std::size_t>(k));
        }
        std::size_t largo = 0;
        // A match past the headers is ignored, so body text cannot set the length. With no match
        // largo stays 0 and no further body is read.
        for (const char* nombre : {"\r\nContent-Length:", "\r\ncontent-length:"})
            if (auto p = pedido.find(nombre); p != std::string::npos && p < fin_cabecera)
                largo = std::stoul(pedido.substr(p + std::string(nombre).size()));
        std::string cuerpo = pedido.substr(fin_cabecera + 4);
        while (cuerpo.size() < largo) {
            ssize_t k = recv(c, buf, sizeof buf, 0);
            if (k <= 0) break;
            cuerpo.append(buf, static_cast<std::size_t>(k));
        }
        const auto espacio = pedido.find(' ');
        const std::string metodo = pedido.substr(0, espacio);
        // For "GET /a?x=1 HTTP/1.1" the spaces are at 3 and 10, so 6 characters from 4 give
        // "/a?x=1", and the next line cuts it to "/a"; pages are looked up without their query.
        std::string ruta = pedido.substr(espacio + 1, pedido.find(' ', espacio + 1) - espacio - 1);
        ruta = ruta.substr(0, ruta.find('?'));

        std::string respuesta;
        std::string cabeceras;
        int estado = 200;
        {
            std::unique_lock l(m_);
            // Noted before the hold, so a test can learn through esperar_pedido that a held page
            // was asked for and only then call soltar.
            pedidas_.insert(ruta);
            cv_.notify_all();
            cv_.wait(l, [&] { return retenidas_.count(ruta) == 0; });
            if (metodo == "POST" && ruta == "/resultado") {
                // The false makes bad JSON a discarded value instead of an exception; it fails
                // is_object and is dropped, yet the post is still answered 200.
                auto j = nlohmann::json::parse(cuerpo, nullptr, false);
                if (j.is_object() && j.contains("clave") && j["clave"].is_string())
                    resultados_[j["clave"].get<std::string>()] = j;
                cv_.notify_all();
            } else if (redirecciones_.count(ruta)) {
                estado = 302;
                cabeceras = "Location: " + redirecciones_[ruta] + "\r\n";
            } else if (paginas_.count(ruta)) {
                respuesta = paginas_[ruta];
            } else {
                estado = 404;
            }
        }
        std::string r = "HTTP/1.1 " + std::to_string(estado) +
                        " X\r\n" + cabeceras +
                        "Content-Type: text/html; charset=utf-8\r\nConnection: close\r\nContent-Length: " +
                        std::to_string(respuesta.size()) + "\r\n\r\n" + respuesta;
        send(c, r.data(), r.size(), MSG_NOSIGNAL);
        close(c);
    }

    int fd_ = -1;
    std::uint16_t puerto_ = 0;
    std::thread aceptador_;
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::thread> clientes_;
    std::map<std::string, std::string> paginas_;
    std::map<std::string, std::string> redirecciones_;
    std::set<std::string> retenidas_;
    std::set<std::string> pedidas_;
    std::map<std::string, nlohmann::json> resultados_;
};

// local and ip reach the same server under different hosts, which a browser treats as different
// origins.
inline std::string local(const Servidor& s, const std::string& ruta) {
    return "http://localhost:" + std::to_string(s.puerto()) + ruta;
}
inline std::string ip(const Servidor& s, const std::string& ruta) {
    return "http://127.0.0.1:" + std::to_string(s.puerto()) + ruta;
}

}  // namespace vantorel::prueba
