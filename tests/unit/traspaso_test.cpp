// The hand-over of a later start, as both backends frame and read it.
#include "shell/traspaso.hpp"

#include <gtest/gtest.h>

#include <array>

using namespace vantorel;

namespace {

std::array<unsigned char, 4> cabecera_de(const std::string& m) {
    return {static_cast<unsigned char>(m[0]), static_cast<unsigned char>(m[1]), static_cast<unsigned char>(m[2]),
            static_cast<unsigned char>(m[3])};
}

}  // namespace

TEST(Traspaso, ElMensajeVaYVuelveConSuLargoAdelante) {
    const std::vector<std::string> args{"/opt/Vantorel/Vantorel", "--perfil", "mañana", ""};
    const std::string m = traspaso::mensaje(args, "/home/ana/Música");
    const auto n = traspaso::largo_del_cuerpo(cabecera_de(m));
    ASSERT_TRUE(n);
    ASSERT_EQ(*n, m.size() - 4);
    auto leido = traspaso::leer_cuerpo(std::string_view(m).substr(4));
    ASSERT_TRUE(leido);
    EXPECT_EQ(leido->args, args);
    EXPECT_EQ(leido->cwd, "/home/ana/Música");

    // Bytes that are not UTF-8 still make a message the other copy can read.
    leido = traspaso::leer_cuerpo(traspaso::mensaje({"a\xFF"}, "\xC3").substr(4));
    ASSERT_TRUE(leido);
    EXPECT_EQ(leido->args, std::vector<std::string>{"a\xEF\xBF\xBD"});
    EXPECT_EQ(leido->cwd, "\xEF\xBF\xBD");
}

TEST(Traspaso, ElLargoSeLeeEnOrdenDeRedYTieneTope) {
    EXPECT_EQ(traspaso::largo_del_cuerpo({0, 0, 1, 2}), 258u);
    EXPECT_EQ(traspaso::largo_del_cuerpo({0, 0x10, 0, 0}), traspaso::MENSAJE_MAXIMO);
    EXPECT_FALSE(traspaso::largo_del_cuerpo({0, 0x10, 0, 1}));
    EXPECT_FALSE(traspaso::largo_del_cuerpo({0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(Traspaso, UnCuerpoMalFormadoNoSeEntrega) {
    for (const char* cuerpo : {"", "no es json", "[]", R"({"args": ["a"]})", R"({"cwd": "/"})",
                               R"({"args": "a", "cwd": "/"})", R"({"args": ["a", 1], "cwd": "/"})",
                               R"({"args": [], "cwd": null})", "{\"args\": [\"\xFF\"], \"cwd\": \"/\"}"}) {
        EXPECT_FALSE(traspaso::leer_cuerpo(cuerpo)) << cuerpo;
    }
    EXPECT_TRUE(traspaso::leer_cuerpo(R"({"args": [], "cwd": "", "otro": 1})"));
}
