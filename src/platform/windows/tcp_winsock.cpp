// Loopback TCP over Winsock.
#include "platform/windows/plataforma_windows.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>

namespace vantorel::windows_backend {
namespace {

// Winsock is started once for the process and left started.
bool winsock_iniciado() {
    // A local static is initialised once even when several threads arrive together. A failed start
    // is remembered as well, so later calls return false without trying again.
    static const bool listo = [] {
        WSADATA datos;
        return ::WSAStartup(MAKEWORD(2, 2), &datos) == 0;
    }();
    return listo;
}

sockaddr_in loopback(std::uint16_t puerto) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(puerto);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// A socket that no child process inherits.
SOCKET nuevo_socket() {
    // The overlapped flag is also what makes the send and receive time-outs work on a socket
    // created with WSASocketW.
    return ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
}

// Owns a connected socket in blocking mode and closes it on destruction. Both loops below rely on
// blocking calls.
class ConexionWinsock : public LoopbackConnection {
public:
    explicit ConexionWinsock(SOCKET s) : s_(s) {}
    ~ConexionWinsock() override { ::closesocket(s_); }

    Resultado<void> set_timeouts(std::chrono::milliseconds envio, std::chrono::milliseconds recepcion) override {
        // Winsock takes the time-outs as milliseconds in a DWORD.
        DWORD r = static_cast<DWORD>(recepcion.count()), s = static_cast<DWORD>(envio.count());
        // Zero means no limit. If the second option fails, the first one stays set.
        if (::setsockopt(s_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&r), sizeof r) == SOCKET_ERROR)
            return fallo(error_sistema(::WSAGetLastError()));
        if (::setsockopt(s_, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&s), sizeof s) == SOCKET_ERROR)
            return fallo(error_sistema(::WSAGetLastError()));
        return {};
    }

    Resultado<void> send_all(std::string_view bytes) override {
        // send() may take fewer bytes than offered, so the view shrinks by what was accepted until
        // nothing is left. Empty input succeeds without a call.
        while (!bytes.empty()) {
            // send() takes its length as an int. A 3 GiB view is offered in pieces of at most 1
            // GiB (1 << 30), which fits.
            int quiero = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 30));
            int n = ::send(s_, bytes.data(), quiero, 0);
            if (n == SOCKET_ERROR) return fallo(error_sistema(::WSAGetLastError()));
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return {};
    }

    Resultado<std::string> read_until_close(std::size_t tope) override {
        std::string datos;
        char bloque[16384];
        while (datos.size() < tope) {
            // Never asks for more than the room left. With a limit of 20000, a full first block of
            // 16384 leaves 3616 for the next request.
            int quiero = static_cast<int>(std::min(sizeof bloque, tope - datos.size()));
            int n = ::recv(s_, bloque, quiero, 0);
            // Zero means the peer closed in order. Reaching the limit also counts as success,
            // while an error or a time-out discards what had been read.
            if (n == 0) break;
            if (n == SOCKET_ERROR) return fallo(error_sistema(::WSAGetLastError()));
            datos.append(bloque, static_cast<std::size_t>(n));
        }
        return datos;
    }

private:
    SOCKET s_;
};

class TcpWinsock : public LoopbackTcp {
public:
    // Uses a blocking connect with no limit of its own, and any failure simply reads as "not
    // listening".
    bool probe(std::uint16_t puerto) override {
        if (!winsock_iniciado()) return false;
        SOCKET s = nuevo_socket();
        if (s == INVALID_SOCKET) return false;
        auto a = loopback(puerto);
        int r = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::closesocket(s);
        return r == 0;
    }

    Resultado<std::unique_ptr<LoopbackConnection>> connect(
        std::uint16_t puerto, std::optional<std::chrono::milliseconds> limite) override {
        // winsock_iniciado() keeps no error code, so this one stands for a failed start.
        if (!winsock_iniciado()) return fallo(error_sistema(WSASYSNOTREADY));
        SOCKET s = nuevo_socket();
        if (s == INVALID_SOCKET) return fallo(error_sistema(::WSAGetLastError()));
        auto a = loopback(puerto);
        // The error code comes in as an argument because closesocket() could overwrite the last
        // one.
        auto cerrar_con = [s](int e) {
            ::closesocket(s);
            return fallo(error_sistema(static_cast<unsigned long>(e)));
        };
        if (!limite) {
            if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == SOCKET_ERROR)
                return cerrar_con(::WSAGetLastError());
            return std::unique_ptr<LoopbackConnection>(std::make_unique<ConexionWinsock>(s));
        }
        // With the socket non-blocking, connect() returns at once and select() can bound the wait.
        u_long sin_bloqueo = 1;
        ::ioctlsocket(s, FIONBIO, &sin_bloqueo);
        if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == SOCKET_ERROR) {
            int e = ::WSAGetLastError();
            if (e != WSAEWOULDBLOCK) return cerrar_con(e);
            // Writable: connected; in the error set: refused.
            fd_set escritura, fallas;
            FD_ZERO(&escritura);
            FD_ZERO(&fallas);
            FD_SET(s, &escritura);
            FD_SET(s, &fallas);
            // Splits milliseconds into seconds and microseconds: 1500 gives 1 s and 500000 µs.
            timeval t{static_cast<long>(limite->count() / 1000), static_cast<long>((limite->count() % 1000) * 1000)};
            // Winsock ignores the first argument of select().
            int listo = ::select(0, nullptr, &escritura, &fallas, &t);
            if (listo == 0) return cerrar_con(WSAETIMEDOUT);
            if (listo == SOCKET_ERROR) return cerrar_con(::WSAGetLastError());
            int err = 0;
            int largo = sizeof err;
            ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &largo);
            // SO_ERROR holds the real cause. If it is empty but the socket is in the error set,
            // the failure is reported as a refusal.
            if (err != 0 || FD_ISSET(s, &fallas)) return cerrar_con(err ? err : WSAECONNREFUSED);
        }
        // Back to blocking mode: send_all() and read_until_close() would take WSAEWOULDBLOCK for a
        // failure, and their time-outs apply to blocking calls.
        sin_bloqueo = 0;
        ::ioctlsocket(s, FIONBIO, &sin_bloqueo);
        return std::unique_ptr<LoopbackConnection>(std::make_unique<ConexionWinsock>(s));
    }
};

}  // namespace

std::shared_ptr<LoopbackTcp> crear_tcp() { return std::make_shared<TcpWinsock>(); }

}  // namespace vantorel::windows_backend
