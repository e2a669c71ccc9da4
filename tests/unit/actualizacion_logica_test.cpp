// The update logic that needs no network: version order, the manifest and
// its platform key, minisign signatures (made for the run by the minisign
// program) checked whole and piece by piece.
#include "support/actualizaciones/entorno.hpp"
#include "update/manifiesto.hpp"
#include "update/minisign.hpp"
#include "update/semver.hpp"

#include <gtest/gtest.h>

using namespace vantorel;
using namespace vantorel::actualizacion;
using namespace vantorel::prueba;

namespace {

// Reduces a comparison to -1, 0 or 1, so the tests rely on the sign of compare and not on its
// magnitude, and the reversed comparison can be expected as the plain negation.
int signo(int c) { return (c > 0) - (c < 0); }

TEST(VersionSemantica, OrdenYFormas) {
    struct Caso {
        const char *a, *b;
        int orden;
    };
    // The order is numeric, so 0.1.10 is above 0.1.9 although text order says otherwise, and a
    // pre-release sorts below its release. Build metadata breaks ties here, which SemVer
    // precedence leaves out: "+2" is below "+10", and no build is below any build listed. The last
    // row uses the largest unsigned 64-bit value and its neighbour, which would compare equal if
    // they passed through a double.
    const Caso casos[] = {
        {"0.1.143", "0.1.142", 1},          {"0.1.142", "0.1.142", 0},
        {"0.1.141", "0.1.142", -1},         {"0.2.0", "0.1.999", 1},
        {"1.0.0", "0.99.99", 1},            {"0.1.10", "0.1.9", 1},
        {"1.0.0-alpha", "1.0.0", -1},       {"1.0.0-alpha", "1.0.0-alpha.1", -1},
        {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1}, {"1.0.0-alpha.beta", "1.0.0-beta", -1},
        {"1.0.0-beta", "1.0.0-beta.2", -1}, {"1.0.0-beta.2", "1.0.0-beta.11", -1},
        {"1.0.0-beta.11", "1.0.0-rc.1", -1}, {"1.0.0-rc.1", "1.0.0", -1},
        {"1.0.0-1", "1.0.0-a", -1},         {"1.0.0-rc.1+z", "1.0.0", -1},
        {"1.0.0+b", "1.0.0+a", 1},          {"1.0.0", "1.0.0+a", -1},
        {"1.0.0+2", "1.0.0+10", -1},        {"1.0.0+a.1", "1.0.0+a", 1},
        {"18446744073709551615.0.0", "18446744073709551614.9.9", 1},
    };
    for (const auto& c : casos) {
        auto a = parse_semver(c.a), b = parse_semver(c.b);
        ASSERT_TRUE(a && b) << c.a << " " << c.b;
        EXPECT_EQ(signo(compare(*a, *b)), c.orden) << c.a << " vs " << c.b;
        // Swapping the operands must flip the sign, so each row also covers the opposite
        // direction; the equal pair gives 0 both ways.
        EXPECT_EQ(signo(compare(*b, *a)), -c.orden) << c.b << " vs " << c.a;
    }
    // Leading zeros are refused in the three numbers and in a numeric pre-release part, and 2^64
    // must be refused instead of wrapping round to 0.
    for (const char* malo : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.3-", "1.2.3-01", "1.2.3+", "1.2.3-a..b",
                             "v1.2.3", " 1.2.3", "1.2.3 ", "1.2.3-\xC3\xB1", "18446744073709551616.0.0", "1.2.-3"})
        EXPECT_FALSE(parse_semver(malo)) << "'" << malo << "'";
    auto v = parse_semver("1.2.3-rc.1+build.007");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->pre, (std::vector<std::string>{"rc", "1"}));
    // Build parts are kept as text: "007" is accepted with its zeros, unlike the pre-release "01"
    // refused above.
    EXPECT_EQ(v->build, (std::vector<std::string>{"build", "007"}));
}

TEST(Manifiesto, ClaveDePlataformaYErrores) {
    // Listed by preference: the parser takes the first of these keys that the manifest has.
    const std::vector<std::string> claves{"linux-x86_64-run", "linux-x86_64"};
    struct Caso {
        std::string nombre, texto, url, error;
    };
    // An empty error marks a manifest that must parse. In the first row the generic key comes
    // first in the JSON and still loses, so the order of claves decides. The top-level url is the
    // last resort: "t" is chosen only when neither key is present.
    const std::vector<Caso> casos = {
        {"la primera clave gana",
         R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"b","signature":"s"},"linux-x86_64-run":{"url":"a","signature":"s"}}})",
         "a", ""},
        {"la segunda si falta la primera", R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"b","signature":"s"}},"url":"t","signature":"s"})",
         "b", ""},
        {"arriba si no hay ninguna", R"({"version":"1.0.0","platforms":{"windows-x86_64-nsis":{"url":"w","signature":"s"}},"url":"t","signature":"s"})",
         "t", ""},
        {"plataforma que no es objeto", R"({"version":"1.0.0","platforms":{"linux-x86_64-run":3}})", "",
         "la plataforma \"linux-x86_64-run\" del manifiesto no es un objeto"},
        {"sin paquete", R"({"version":"1.0.0","platforms":{}})", "",
         "el manifiesto no trae un paquete para esta plataforma (linux-x86_64-run)"},
        {"url vacía", R"({"version":"1.0.0","url":"","signature":"s"})", "", "al manifiesto le falta el campo \"url\""},
        {"fecha que no es texto", R"({"version":"1.0.0","pub_date":1,"url":"t","signature":"s"})", "",
         "el campo \"pub_date\" del manifiesto no es un texto"},
        {"no es objeto", "[1]", "", "el manifiesto de actualizaciones no es un objeto JSON"},
        {"no es JSON", "{", "", "el manifiesto de actualizaciones no es JSON válido"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        auto m = parse_manifest(c.texto, claves);
        if (!c.error.empty()) {
            ASSERT_FALSE(m);
            EXPECT_EQ(m.error(), c.error);
            // A failed parse has no manifest, so the url check below must not be reached.
            continue;
        }
        ASSERT_TRUE(m) << m.error();
        EXPECT_EQ(m->url, c.url);
    }
}

// Key pairs and signatures of both forms, made once for the suite.
struct Vectores {
    // Declaration order matters: the keys are created inside dir, and the constructor body needs
    // the folder, both keys and datos ready before it signs.
    fs::path dir = carpeta_temporal("vantorel-minisign");
    Llave llave = crear_llave(dir, "llave"), otra = crear_llave(dir, "otra");
    std::string datos = [] {
        // The odd length leaves a partial last block for the hash: 1,000,003 is 7812 blocks of 128
        // bytes plus 67.
        std::string d(1'000'003, '\0');
        bytes_al_azar(d.data(), d.size());
        return d;
    }();
    std::string firma, legada, ajena;
    Vectores() {
        escribir(dir / "datos", datos);
        firma = firmar(llave, dir / "datos", dir / "datos.minisig");
        // The extra argument asks for the legacy form, which signs the data itself and not its
        // hash; the test expects prehashed to be false for it.
        legada = firmar(llave, dir / "datos", dir / "datos.legada.minisig", true);
        ajena = firmar(otra, dir / "datos", dir / "datos.otra.minisig");
    }
    ~Vectores() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

// The result is a view and owns nothing, so the string must outlive it and stay unmodified while
// it is in use.
std::span<const std::uint8_t> bytes_de(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(Minisign, AmbasFormasEnteraYPorTrozos) {
    Vectores v;
    auto clave = parse_public_key_base64(v.llave.publica_base64());
    ASSERT_TRUE(clave) << clave.error();
    auto cambiado = v.datos;
    // Flips exactly one bit and leaves the length alone, so only the content can give the change
    // away.
    cambiado[777] ^= 0x20;
    std::string comentario = v.firma;
    // The search starts with the line break because "untrusted comment: " on the first line also
    // contains the words. The pattern is 18 characters long, so the x lands at the start of the
    // trusted text.
    comentario.insert(comentario.find("\ntrusted comment: ") + 18, "x");
    struct Caso {
        std::string nombre, firma, datos, error;
        bool prehash;
    };
    const std::vector<Caso> casos = {
        {"pre-hash", v.firma, v.datos, "", true},
        {"legada", v.legada, v.datos, "", false},
        {"pre-hash, un bit cambiado", v.firma, cambiado,
         "la firma del paquete no es válida: el archivo no coincide con lo que se firmó", true},
        {"legada, un bit cambiado", v.legada, cambiado,
         "la firma del paquete no es válida: el archivo no coincide con lo que se firmó", false},
        {"comentario confiable cambiado", comentario, v.datos,
         "la firma del paquete no es válida: su comentario confiable fue alterado", true},
        {"otra clave", v.ajena, v.datos, "el paquete está firmado con otra clave", true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        auto firma = parse_signature_base64(base64(c.firma));
        ASSERT_TRUE(firma) << firma.error();
        EXPECT_EQ(firma->prehashed, c.prehash);
        auto entera = verify(*clave, *firma, bytes_de(c.datos));
        // Pieces of uneven sizes, as a transfer delivers them.
        StreamVerifier s(*clave, *firma);
        auto todo = bytes_de(c.datos);
        // i advances by the old n before n grows, so the pieces are 1, 10, 37, 118, 361 bytes and
        // so on, with no gap or overlap; min cuts the last one to what is left.
        for (std::size_t i = 0, n = 1; i < todo.size(); i += n, n = n * 3 + 7)
            s.update(todo.subspan(i, std::min(n, todo.size() - i)));
        auto por_trozos = s.finish();
        // Both ways of checking must reach the same verdict with the same message.
        for (const auto* r : {&entera, &por_trozos}) {
            if (c.error.empty()) {
                EXPECT_TRUE(*r) << r->error();
            } else {
                ASSERT_FALSE(*r);
                // Only the beginning is compared, so a message may carry further detail after the
                // expected text.
                EXPECT_EQ(r->error().substr(0, c.error.size()), c.error);
            }
        }
    }
}

TEST(Minisign, ArchivosMalFormados) {
    Vectores v;
    // Returns line n counted from 0, without its line break. The text must have at least n breaks:
    // a failed find gives npos, and adding 1 wraps p back to the start.
    auto linea = [](const std::string& texto, int n) {
        std::size_t p = 0;
        for (int i = 0; i < n; ++i) p = texto.find('\n', p) + 1;
        return texto.substr(p, texto.find('\n', p) - p);
    };
    const auto sig = linea(v.firma, 1);
    struct Caso {
        std::string nombre, base64, error;
        bool es_clave;
    };
    // The appended "AA==" follows a line that already ends in padding, since its 74 bytes leave
    // two over after 24 groups of three; a decoder that stopped at the padding would miss it.
    const std::vector<Caso> casos = {
        {"clave que no es Base64", "no es base64!", "la clave pública de actualizaciones no es Base64 válido", true},
        {"clave sin relleno", base64(leer(v.llave.publica)).substr(0, 10) + "=", "la clave pública de actualizaciones no es Base64 válido", true},
        {"clave de otra forma", base64("hola\nchau\n"), "la clave pública de actualizaciones no tiene el formato de minisign", true},
        {"clave corta", base64("untrusted comment: x\nRWQ=\n"), "la línea de la clave pública de actualizaciones no es válida", true},
        {"firma de tres líneas", base64("untrusted comment: x\n" + sig + "\ntrusted comment: y\n"),
         "la firma del paquete no tiene el formato de minisign", false},
        {"firma con basura tras el relleno", base64("untrusted comment: x\n" + sig + "AA==\ntrusted comment: y\n" + sig.substr(0, 88) + "\n"),
         "la línea de firma del paquete no es válida", false},
        {"firma que no es Base64", "%%%", "la firma del paquete no es Base64 válido", false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        std::string error = c.es_clave ? parse_public_key_base64(c.base64).error() : parse_signature_base64(c.base64).error();
        EXPECT_EQ(error, c.error);
    }
    // Line breaks inside the Base64 of the whole file are tolerated.
    auto partido = base64(v.firma);
    // The break goes in after 40 characters, ten whole Base64 groups, so it separates two groups
    // and splits none.
    partido.insert(40, "\r\n");
    EXPECT_TRUE(parse_signature_base64(partido));
}

}  // namespace
