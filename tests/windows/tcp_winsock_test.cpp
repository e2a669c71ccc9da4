// Loopback TCP over Winsock against a real listener on an ephemeral port.
#include "platform/windows/plataforma_windows.hpp"

#include <gtest/gtest.h>

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <optional>
#include <string>

using namespace vantorel;
using namespace std::chrono_literals;

namespace {

// A listener on 127.0.0.1 and a port the system picked.
struct Escucha {
    SOCKET s = INVALID_SOCKET;
    std::uint16_t puerto = 0;

    Escucha() {
        WSADATA datos;
        ::WSAStartup(MAKEWORD(2, 2), &datos);
        s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(s, 8) == 0) {
            int largo = sizeof a;
            ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &largo);
            puerto = ntohs(a.sin_port);
        }
    }
    ~Escucha() { cerrar(); }
    void cerrar() {
        if (s != INVALID_SOCKET) ::closesocket(s);
        s = INVALID_SOCKET;
    }
    SOCKET aceptar() const { return ::accept(s, nullptr, nullptr); }
};

std::string leer_bytes(SOCKET c, std::size_t cuantos) {
    std::string r;
    char b[4096];
    while (r.size() < cuantos) {
        int n = ::recv(c, b, static_cast<int>(std::min(sizeof b, cuantos - r.size())), 0);
        if (n <= 0) break;
        r.append(b, static_cast<std::size_t>(n));
    }
    return r;
}

}  // namespace

TEST(TcpWinsock, SondeoSoloConAlguienEscuchando) {
    auto tcp = windows_backend::crear_tcp();
    Escucha e;
    ASSERT_NE(e.puerto, 0);
    EXPECT_TRUE(tcp->probe(e.puerto));
    const auto puerto = e.puerto;
    e.cerrar();
    EXPECT_FALSE(tcp->probe(puerto));
    for (auto limite : {std::optional<std::chrono::milliseconds>{}, std::optional<std::chrono::milliseconds>{2s}}) {
        auto c = tcp->connect(puerto, limite);
        ASSERT_FALSE(c) << "nadie escucha en " << puerto;
        EXPECT_FALSE(c.error().empty());
    }
}

TEST(TcpWinsock, EnviaYLeeHastaElCierreConTope) {
    auto tcp = windows_backend::crear_tcp();
    Escucha e;
    ASSERT_NE(e.puerto, 0);
    const std::string pedido = "GET /estado HTTP/1.0\r\n\r\n" + std::string(200000, 'p');
    const std::string respuesta = "HTTP/1.0 200 OK\r\n\r\n" + std::string(100000, 'r');
    struct Caso {
        std::optional<std::chrono::milliseconds> limite;
        std::size_t tope;
        std::string esperado;
    };
    const Caso casos[] = {
        {std::nullopt, std::size_t{1} << 20, respuesta},
        {5s, std::size_t{1} << 20, respuesta},
        {5s, 17, respuesta.substr(0, 17)},
    };
    for (const auto& caso : casos) {
        auto servidor = std::async(std::launch::async, [&] {
            SOCKET c = e.aceptar();
            auto recibido = leer_bytes(c, pedido.size());
            ::send(c, respuesta.data(), static_cast<int>(respuesta.size()), 0);
            ::closesocket(c);
            return recibido;
        });
        auto c = tcp->connect(e.puerto, caso.limite);
        ASSERT_TRUE(c) << c.error();
        ASSERT_TRUE((*c)->set_timeouts(10s, 10s));
        ASSERT_TRUE((*c)->send_all(pedido));
        auto leido = (*c)->read_until_close(caso.tope);
        ASSERT_TRUE(leido) << leido.error();
        EXPECT_EQ(*leido, caso.esperado);
        EXPECT_EQ(servidor.get(), pedido);
    }
}

// A peer that keeps the connection open and silent: the read gives up after
// the receive time-out with an error, not an empty answer.
TEST(TcpWinsock, LecturaVenceConElTiempoDeRecepcion) {
    auto tcp = windows_backend::crear_tcp();
    Escucha e;
    ASSERT_NE(e.puerto, 0);
    std::promise<void> termino;
    auto servidor = std::async(std::launch::async, [&] {
        SOCKET c = e.aceptar();
        ::send(c, "parcial", 7, 0);
        termino.get_future().wait();
        ::closesocket(c);
    });
    auto c = tcp->connect(e.puerto, 5s);
    ASSERT_TRUE(c) << c.error();
    ASSERT_TRUE((*c)->set_timeouts(5s, 300ms));
    auto leido = (*c)->read_until_close(1 << 20);
    termino.set_value();
    servidor.get();
    EXPECT_FALSE(leido);
}
