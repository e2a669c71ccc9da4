// The parts of a page's address that the permission check judges.
#include "puente/direccion.hpp"

#include <gtest/gtest.h>

using namespace vantorel::puente;

namespace {

struct Caso {
    const char* direccion;
    std::optional<PartesDireccion> esperado;
};

std::optional<PartesDireccion> partes(std::string esquema, std::string host, std::optional<std::uint16_t> puerto,
                                      std::string ruta) {
    return PartesDireccion{std::move(esquema), std::move(host), puerto, std::move(ruta)};
}

const Caso CASOS[] = {
    {"http://localhost:3211/login.html", partes("http", "localhost", 3211, "/login.html")},
    {"HTTP://LocalHost:3211/Login.html", partes("http", "localhost", 3211, "/Login.html")},
    {"vantorel://localhost/index.html", partes("vantorel", "localhost", std::nullopt, "/index.html")},
    {"vantorel://localhost", partes("vantorel", "localhost", std::nullopt, "")},
    {"http://user:clave@localhost:3211/login.html", partes("http", "localhost", 3211, "/login.html")},
    {"http://a@b@c/", partes("http", "b@c", std::nullopt, "/")},
    {"http://u@[::1]:3211/x", partes("http", "::1", 3211, "/x")},
    {"http://[FE80::1%25Eth0]:8/a", partes("http", "fe80::1%eth0", 8, "/a")},
    {"http://[::ffff:127.0.0.1]/", partes("http", "::ffff:127.0.0.1", std::nullopt, "/")},
    {"http://localhost?x=1#f", partes("http", "localhost", std::nullopt, "")},
    {"http://localhost:3211/a/b?q=/../x#/../y", partes("http", "localhost", 3211, "/a/b")},
    {"http://localhost:/p", partes("http", "localhost", std::nullopt, "/p")},
    {"http://localhost:00080/", partes("http", "localhost", 80, "/")},
    {"http://localhost:65535/", partes("http", "localhost", 65535, "/")},
    {"http://loc%41lhost/p%41%7e%2f%c3%a9", partes("http", "localhost", std::nullopt, "/pA~%2F%C3%A9")},
    {"http://localhost/a/../b/./c/%2e%2E/d", partes("http", "localhost", std::nullopt, "/b/d")},
    {"http://localhost/../../login.html", partes("http", "localhost", std::nullopt, "/login.html")},
    {"http://localhost/a b\x7f", partes("http", "localhost", std::nullopt, "/a%20b%7F")},
    {"http://localhost%2Fx/", partes("http", "localhost/x", std::nullopt, "/")},
    {"about:blank", partes("about", "", std::nullopt, "blank")},
    {"file:///tmp/x", partes("file", "", std::nullopt, "/tmp/x")},
    // What does not parse: no permission covers it.
    {"", std::nullopt},
    {"login.html", std::nullopt},
    {"/login.html", std::nullopt},
    {"1http://localhost/", std::nullopt},
    {"http://localhost:65536/", std::nullopt},
    {"http://localhost:99999/", std::nullopt},
    {"http://localhost:-1/", std::nullopt},
    {"http://localhost:+80/", std::nullopt},
    {"http://localhost:80:80/", std::nullopt},
    {"http://localhost:abc/", std::nullopt},
    {"http://[::1]x/", std::nullopt},
    {"http://[::1/", std::nullopt},
    {"http://[1::2::3]/", std::nullopt},
    {"http://[12345::]/", std::nullopt},
    {"http://[::256.0.0.1]/", std::nullopt},
    {"http://[fe80::1%eth0]/", std::nullopt},
    {"http://localhost/%zz", std::nullopt},
    {"http://localhost/?%4", std::nullopt},
    {"http://loc%00alhost/", std::nullopt},
    {"http://l\xc3\xb6" "calhost/", std::nullopt},
};

TEST(Direccion, PartesDeCadaDireccion) {
    for (const auto& c : CASOS) {
        SCOPED_TRACE(c.direccion);
        auto p = partir_direccion(c.direccion);
        ASSERT_EQ(p.has_value(), c.esperado.has_value());
        if (!p) continue;
        EXPECT_EQ(p->esquema, c.esperado->esquema);
        EXPECT_EQ(p->host, c.esperado->host);
        EXPECT_EQ(p->puerto, c.esperado->puerto);
        EXPECT_EQ(p->ruta, c.esperado->ruta);
    }
}

TEST(Direccion, OrigenConElPuertoImplicito) {
    EXPECT_EQ(origen_de("http://localhost/a"), (Origen{"http", "localhost", 80}));
    EXPECT_EQ(origen_de("http://LOCALHOST:80/b#x"), origen_de("http://localhost/a"));
    EXPECT_EQ(origen_de("wss://h/"), (Origen{"wss", "h", 443}));
    EXPECT_EQ(origen_de("vantorel://localhost/"), (Origen{"vantorel", "localhost", -1}));
    EXPECT_NE(origen_de("http://localhost:3211/"), origen_de("http://localhost:3210/"));
    EXPECT_NE(origen_de("http://localhost/"), origen_de("https://localhost/"));
    EXPECT_EQ(origen_de("http://localhost:99999/"), std::nullopt);
}

}  // namespace
