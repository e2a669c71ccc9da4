/*
 * Checks the text helpers and the path conversion with small tables of input and expected output.
 * Many inputs are written as raw bytes, so the results do not depend on the encoding of the
 * source. The path tests share the replacement rule of the first test: what cannot be valid UTF-8
 * becomes U+FFFD.
 */
#include "shell/carpetas.hpp"
#include "shell/texto.hpp"

#include <gtest/gtest.h>

using namespace vantorel;

TEST(Texto, Utf8ConReemplazoSustituyeCadaSecuenciaInvalida) {
    struct Caso {
        std::string entrada, esperado;
    };
    // U+FFFD, the replacement character, as its three UTF-8 bytes.
    const std::string R = "\xEF\xBF\xBD";
    for (const auto& c : std::vector<Caso>{
             {"hola", "hola"},
             {"a\xFF" "b", "a" + R + "b"},
             {"\xC3\xA1rbol", "\xC3\xA1rbol"},
             {"\xC3", R},                                // cut two-byte sequence
             {"\xE2\x82", R},                            // maximal prefix of a 3-byte sequence is one U+FFFD
             {"\xE2\x82" "A", R + "A"},
             {"\xED\xA0\x80", R + R + R},               // surrogate: each byte on its own
             {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
             {"\xC0\xAF", R + R},                       // overlong
         }) {
        EXPECT_EQ(texto::utf8_con_reemplazo(c.entrada), c.esperado) << c.entrada;
        // Whatever comes in, the output must pass the module's own validity check.
        EXPECT_TRUE(texto::es_utf8_valido(texto::utf8_con_reemplazo(c.entrada)));
    }
    EXPECT_FALSE(texto::es_utf8_valido("\xC3"));
}

TEST(Texto, RecortarFinalQuitaTodoEspacioUnicode) {
    EXPECT_EQ(texto::recortar_final("hola\r\n"), "hola");
    // Beyond ASCII it also strips U+00A0, U+3000 and U+2028, in any mix.
    EXPECT_EQ(texto::recortar_final("hola \t\xC2\xA0\xE3\x80\x80\xE2\x80\xA8\n"), "hola");
    // Leading and inner spaces stay.
    EXPECT_EQ(texto::recortar_final("  hola  x "), "  hola  x");
    EXPECT_EQ(texto::recortar_final("\r\n"), "");
    EXPECT_EQ(texto::recortar_final("a\xE2\x80\x8B"), "a\xE2\x80\x8B");  // zero width space is not white space
}

TEST(Texto, PartirEnEspacios) {
    auto p = texto::partir_en_espacios("  HTTP/1.0 \t 200\xC2\xA0OK\r\nX: y");
    // A run of mixed spaces is one separator and leading ones yield no empty piece; U+00A0
    // separates too, so "200" and "OK" come apart.
    ASSERT_GE(p.size(), 3u);
    EXPECT_EQ(p[0], "HTTP/1.0");
    EXPECT_EQ(p[1], "200");
    EXPECT_EQ(p[2], "OK");
    EXPECT_TRUE(texto::partir_en_espacios(" \n ").empty());
}

TEST(Carpetas, RutaSinPrefijo) {
    EXPECT_EQ(ruta_sin_prefijo("\\\\?\\C:\\Programas\\Vantorel"), "C:\\Programas\\Vantorel");
    // The UNC form cannot just lose its prefix: it needs its two leading backslashes back to
    // remain a network path.
    EXPECT_EQ(ruta_sin_prefijo("\\\\?\\UNC\\servidor\\compartida\\Vantorel"), "\\\\servidor\\compartida\\Vantorel");
    EXPECT_EQ(ruta_sin_prefijo("/opt/vantorel"), "/opt/vantorel");
    EXPECT_EQ(ruta_sin_prefijo("/a/\\\\?\\b"), "/a/\\\\?\\b");  // only a leading prefix goes
#ifdef _WIN32
    // Windows names are UTF-16: read as such, an unpaired surrogate replaced.
    EXPECT_EQ(ruta_sin_prefijo(std::filesystem::path(L"C:\\\u00f1and\u00fa")), "C:\\\xC3\xB1" "and\xC3\xBA");
    EXPECT_EQ(ruta_sin_prefijo(std::filesystem::path(std::wstring(L"C:\\datos\\") + wchar_t(0xD800) + L"x")),
              "C:\\datos\\\xEF\xBF\xBDx");
#else
    // Outside Windows a path is plain bytes, so an invalid byte is replaced.
    EXPECT_EQ(ruta_sin_prefijo("/datos/\xFFx"), "/datos/\xEF\xBF\xBDx");
#endif
}
