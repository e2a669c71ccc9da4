// The pages' path operations, lexical POSIX rules.
#include "ipc/rutas.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

using namespace vantorel::rutas;

TEST(Rutas, ReglasLexicasPosix) {
    struct Caso {
        const char* que;
        std::function<std::string()> hacer;
        std::string esperado;
    };
    const std::string cwd = std::filesystem::current_path().generic_string();
    auto resuelta = [](std::vector<std::string> p) {
        auto r = resolver(p);
        return r ? *r : "error: " + r.error();
    };
    const std::vector<Caso> casos{
        {"unir", [] { return unir({"/a", "b/", "../c", "", "d.txt"}); }, "/a/c/d.txt"},
        {"unir vacío", [] { return unir({}); }, "."},
        {"unir relativas", [] { return unir({"a", "..", "..", "b/"}); }, "../b/"},
        {"normalizar", [] { return normalizar("/x//y/./z/../"); }, "/x/y/"},
        {"normalizar arriba", [] { return normalizar("../a/../../b"); }, "../../b"},
        {"normalizar sobre la raíz", [] { return normalizar("/../a"); }, "/a"},
        {"normalizar vacío", [] { return normalizar(""); }, "."},
        {"normalizar punto barra", [] { return normalizar("./"); }, "./"},
        {"normalizar raíz", [] { return normalizar("///"); }, "/"},
        {"nombre_base", [] { return nombre_base("/tmp/juego.tar.gz/", ""); }, "juego.tar.gz"},
        {"nombre_base sin extensión", [] { return nombre_base("/tmp/juego.txt", ".txt"); }, "juego"},
        {"nombre_base todo extensión", [] { return nombre_base("/tmp/.txt", ".txt"); }, ".txt"},
        {"nombre_base raíz", [] { return nombre_base("/", ""); }, ""},
        {"carpeta_de", [] { return carpeta_de("/a/b/c/"); }, "/a/b"},
        {"carpeta_de suelto", [] { return carpeta_de("archivo"); }, "."},
        {"carpeta_de en la raíz", [] { return carpeta_de("/archivo"); }, "/"},
        {"carpeta_de vacío", [] { return carpeta_de(""); }, "."},
        {"extension_de", [] { return extension_de("a/b.c.txt"); }, ".txt"},
        {"extension_de oculto", [] { return extension_de(".bashrc"); }, ""},
        {"extension_de dos puntos", [] { return extension_de("a/.."); }, ""},
        {"extension_de sin", [] { return extension_de("a/b"); }, ""},
        {"resolver", [&] { return resuelta({"/x", "y", "/z", "w/.."}); }, "/z"},
        {"resolver relativa", [&] { return resuelta({"q"}); }, cwd + "/q"},
        {"resolver nada", [&] { return resuelta({}); }, cwd},
        {"resolver barra final", [&] { return resuelta({"/a/b/"}); }, "/a/b"},
    };
    for (const auto& c : casos) EXPECT_EQ(c.hacer(), c.esperado) << c.que;
    EXPECT_TRUE(es_absoluta("/a"));
    EXPECT_FALSE(es_absoluta("a/b"));
    EXPECT_FALSE(es_absoluta(""));
}
