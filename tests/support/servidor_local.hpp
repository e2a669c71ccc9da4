/*
 * One background thread polls the listening socket, reads a request up to its blank line, lets the
 * test's handler choose the bytes to return, records the request and sends the answer. Connections
 * are handled one at a time, so a slow handler delays the next client. The mutex guards the
 * recorded requests and the sockets left open, which the destructor closes after joining the
 * thread.
 */
#pragma once
// A raw TCP server on 127.0.0.1 for tests: records what each connection sent
// and answers with whatever the test decides.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vantorel::prueba {

class ServidorLocal {
public:
    struct Respuesta {
        std::string bytes;
        bool cerrar = true;  // false: keep the connection open without sending more
    };
    // Decides the answer from the request bytes read so far (until a blank line).
    using Manejador = std::function<Respuesta(const std::string& pedido)>;

    explicit ServidorLocal(std::uint16_t puerto, Manejador m) : manejador_(std::move(m)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int uno = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &uno, sizeof uno);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(puerto);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0 || ::listen(fd_, 64) < 0)
            throw std::runtime_error("no se pudo escuchar en el puerto " + std::to_string(puerto));
        hilo_ = std::thread([this] { aceptar(); });
    }
    ~ServidorLocal() {
        parar_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        // The join comes before the closes: until the thread ends it may still use fd_ or add to
        // abiertas_.
        hilo_.join();
        ::close(fd_);
        std::lock_guard lock(m_);
        for (int c : abiertas_) ::close(c);
    }
    std::vector<std::string> pedidos() {
        std::lock_guard lock(m_);
        return pedidos_;
    }
    std::size_t cantidad() {
        std::lock_guard lock(m_);
        return pedidos_.size();
    }

private:
    void aceptar() {
        while (!parar_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            std::string pedido;
            char buf[4096];
            while (pedido.find("\r\n\r\n") == std::string::npos) {
                pollfd q{c, POLLIN, 0};
                // Each wait for more bytes is bounded to 2 s; a silent client ends the read, and
                // the handler then gets a partial, possibly empty, request.
                if (::poll(&q, 1, 2000) <= 0) break;
                ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                pedido.append(buf, static_cast<std::size_t>(n));
            }
            auto r = manejador_(pedido);
            {
                // Recorded before sending, so a client that has its answer already finds the
                // request counted. The handler ran without the lock and could not see this request
                // in the list yet.
                std::lock_guard lock(m_);
                pedidos_.push_back(pedido);
            }
            std::size_t enviado = 0;
            // send may take fewer bytes than asked: if 4 of 10 go out, the next call starts at
            // offset 4 with 6 left. MSG_NOSIGNAL turns a vanished client into an error instead of
            // SIGPIPE.
            while (enviado < r.bytes.size()) {
                ssize_t n = ::send(c, r.bytes.data() + enviado, r.bytes.size() - enviado, MSG_NOSIGNAL);
                if (n <= 0) break;
                enviado += static_cast<std::size_t>(n);
            }
            if (r.cerrar) {
                ::close(c);
            } else {
                std::lock_guard lock(m_);
                abiertas_.push_back(c);
            }
        }
    }

    Manejador manejador_;
    int fd_ = -1;
    std::atomic<bool> parar_{false};
    std::thread hilo_;
    std::mutex m_;
    std::vector<std::string> pedidos_;
    std::vector<int> abiertas_;
};

// The length counts bytes, so accented UTF-8 text is measured as sent.
inline std::string http_200(const std::string& cuerpo) {
    return "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(cuerpo.size()) +
           "\r\nConnection: close\r\n\r\n" + cuerpo;
}

}  // namespace vantorel::prueba
