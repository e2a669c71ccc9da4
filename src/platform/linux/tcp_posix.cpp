// Loopback TCP over POSIX sockets.
#include "platform/linux/plataforma_linux.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vantorel::linux_backend {
namespace {

std::string error_sistema(int e) { return std::strerror(e); }

sockaddr_in loopback(std::uint16_t puerto) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(puerto);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

class ConexionPosix : public LoopbackConnection {
public:
    explicit ConexionPosix(int fd) : fd_(fd) {}
    ~ConexionPosix() override { ::close(fd_); }

    Resultado<void> set_timeouts(std::chrono::milliseconds envio, std::chrono::milliseconds recepcion) override {
        auto tv = [](std::chrono::milliseconds ms) {
            timeval t{};
            t.tv_sec = static_cast<time_t>(ms.count() / 1000);
            t.tv_usec = static_cast<suseconds_t>((ms.count() % 1000) * 1000);
            return t;
        };
        timeval r = tv(recepcion), s = tv(envio);
        if (::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &r, sizeof r) < 0) return fallo(error_sistema(errno));
        if (::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &s, sizeof s) < 0) return fallo(error_sistema(errno));
        return {};
    }

    Resultado<void> send_all(std::string_view bytes) override {
        while (!bytes.empty()) {
            ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EINTR) continue;
                return fallo(error_sistema(errno));
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return {};
    }

    Resultado<std::string> read_until_close(std::size_t tope) override {
        std::string datos;
        char bloque[16384];
        while (datos.size() < tope) {
            std::size_t quiero = std::min(sizeof bloque, tope - datos.size());
            ssize_t n = ::recv(fd_, bloque, quiero, 0);
            if (n == 0) break;
            if (n < 0) {
                if (errno == EINTR) continue;
                return fallo(error_sistema(errno));
            }
            datos.append(bloque, static_cast<std::size_t>(n));
        }
        return datos;
    }

private:
    int fd_;
};

class TcpPosix : public LoopbackTcp {
public:
    bool probe(std::uint16_t puerto) override {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        auto a = loopback(puerto);
        int r;
        while ((r = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a)) < 0 && errno == EINTR) {
        }
        ::close(fd);
        return r == 0;
    }

    Resultado<std::unique_ptr<LoopbackConnection>> connect(
        std::uint16_t puerto, std::optional<std::chrono::milliseconds> limite) override {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return fallo(error_sistema(errno));
        auto a = loopback(puerto);
        if (!limite) {
            int r;
            while ((r = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a)) < 0 && errno == EINTR) {
            }
            if (r < 0) {
                int e = errno;
                ::close(fd);
                return fallo(error_sistema(e));
            }
            return std::unique_ptr<LoopbackConnection>(std::make_unique<ConexionPosix>(fd));
        }
        int flags = ::fcntl(fd, F_GETFL);
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
        int r = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        if (r < 0 && errno != EINPROGRESS) {
            int e = errno;
            ::close(fd);
            return fallo(error_sistema(e));
        }
        if (r < 0) {
            pollfd p{fd, POLLOUT, 0};
            int listo;
            while ((listo = ::poll(&p, 1, static_cast<int>(limite->count()))) < 0 && errno == EINTR) {
            }
            if (listo == 0) {
                ::close(fd);
                return fallo(error_sistema(ETIMEDOUT));
            }
            int err = 0;
            socklen_t largo = sizeof err;
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &largo);
            if (listo < 0 || err != 0) {
                int e = listo < 0 ? errno : err;
                ::close(fd);
                return fallo(error_sistema(e));
            }
        }
        ::fcntl(fd, F_SETFL, flags);
        return std::unique_ptr<LoopbackConnection>(std::make_unique<ConexionPosix>(fd));
    }
};

}  // namespace

std::shared_ptr<LoopbackTcp> crear_tcp() { return std::make_shared<TcpPosix>(); }

}  // namespace vantorel::linux_backend
