/*
 * Checks, repairs, trims and splits UTF-8 text and converts it to and from file system paths.
 * secuencia is the base: it measures the valid or invalid run at a position, and the repair, the
 * validity test and the splitting advance by its result. Trimming works backwards through
 * anterior, which does not validate, so text from outside goes through utf8_con_reemplazo first.
 * The trimming and splitting functions return views into their argument, which must outlive them.
 */
#include "shell/texto.hpp"

#include <cstdint>
#include <exception>
#include <optional>

namespace vantorel::texto {
namespace {

constexpr std::string_view REEMPLAZO = "\xEF\xBF\xBD";

// Length of the valid sequence at `i`, or the length of the maximal invalid
// prefix (at least 1) negated.
int secuencia(std::string_view s, std::size_t i) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) return 1;
    int largo;
    // Range of the second byte, narrowed below for four lead bytes: E0 and F0 exclude overlong
    // forms, ED excludes surrogates and F4 excludes values above U+10FFFF. ED A0 80 therefore
    // fails at its second byte with -1, and the two bytes left over fail alone, giving three
    // replacement marks in utf8_con_reemplazo.
    unsigned char min2 = 0x80, max2 = 0xBF;
    // C0 and C1 could only begin overlong forms, so they fall through to -1 with stray
    // continuation bytes and F5 to FF.
    if (c >= 0xC2 && c <= 0xDF) largo = 2;
    else if (c == 0xE0) { largo = 3; min2 = 0xA0; }
    else if (c >= 0xE1 && c <= 0xEC) largo = 3;
    else if (c == 0xED) { largo = 3; max2 = 0x9F; }
    else if (c >= 0xEE && c <= 0xEF) largo = 3;
    else if (c == 0xF0) { largo = 4; min2 = 0x90; }
    else if (c >= 0xF1 && c <= 0xF3) largo = 4;
    else if (c == 0xF4) { largo = 4; max2 = 0x8F; }
    else return -1;
    for (int k = 1; k < largo; ++k) {
        // Text cut off in mid-character: E2 82 at the end gives -2, so the two bytes become one
        // replacement mark.
        if (i + k >= s.size()) return -k;
        unsigned char d = b(i + k);
        unsigned char lo = k == 1 ? min2 : 0x80, hi = k == 1 ? max2 : 0xBF;
        if (d < lo || d > hi) return -k;
    }
    return largo;
}

// Decodes the character that ends just before `fin` and returns it with its start. It steps back
// over continuation bytes to the lead byte: for 61 C3 A9 and `fin` 3 it stops at 1 and gives
// U+00E9. The text must be valid, as the length is taken from the distance alone.
std::optional<std::pair<char32_t, std::size_t>> anterior(std::string_view s, std::size_t fin) {
    if (fin == 0) return std::nullopt;
    std::size_t i = fin - 1;
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
    auto u = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[k])); };
    std::size_t largo = fin - i;
    char32_t c;
    if (largo == 1) c = u(i);
    else if (largo == 2) c = ((u(i) & 0x1F) << 6) | (u(i + 1) & 0x3F);
    else if (largo == 3) c = ((u(i) & 0x0F) << 12) | ((u(i + 1) & 0x3F) << 6) | (u(i + 2) & 0x3F);
    else c = ((u(i) & 0x07) << 18) | ((u(i + 1) & 0x3F) << 12) | ((u(i + 2) & 0x3F) << 6) | (u(i + 3) & 0x3F);
    return std::pair{c, i};
}

// `largo` must come from secuencia at the same position. E2 82 AC with length 3 gives 0x2000 |
// 0x80 | 0x2C = U+20AC.
char32_t decodificar(std::string_view s, std::size_t i, int largo) {
    auto u = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[k])); };
    switch (largo) {
        case 1: return u(i);
        case 2: return ((u(i) & 0x1F) << 6) | (u(i + 1) & 0x3F);
        case 3: return ((u(i) & 0x0F) << 12) | ((u(i + 1) & 0x3F) << 6) | (u(i + 2) & 0x3F);
        default:
            return ((u(i) & 0x07) << 18) | ((u(i + 1) & 0x3F) << 12) | ((u(i + 2) & 0x3F) << 6) | (u(i + 3) & 0x3F);
    }
}

}  // namespace

std::string utf8_con_reemplazo(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        int n = secuencia(s, i);
        if (n > 0) {
            out.append(s.substr(i, n));
            i += n;
        } else {
            out.append(REEMPLAZO);
            // An invalid prefix is at least one byte long, so the loop always advances.
            i += static_cast<std::size_t>(-n);
        }
    }
    return out;
}

bool es_utf8_valido(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        int n = secuencia(s, i);
        if (n < 0) return false;
        i += n;
    }
    return true;
}

bool es_espacio_unicode(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::string_view recortar_final(std::string_view s) {
    std::size_t fin = s.size();
    // Ends at the first character that is not white space or at the start of the text, so text
    // made only of white space gives an empty view.
    while (auto prev = anterior(s, fin)) {
        if (!es_espacio_unicode(prev->first)) break;
        fin = prev->second;
    }
    return s.substr(0, fin);
}

std::vector<std::string_view> partir_en_espacios(std::string_view s) {
    std::vector<std::string_view> piezas;
    // npos means that no piece is open. In " ab  c" a piece opens at 1 and closes at 3, the second
    // space adds nothing, and "c" opens at 5.
    std::size_t i = 0, inicio = std::string_view::npos;
    while (i < s.size()) {
        int n = secuencia(s, i);
        if (n < 0) n = -n;  // callers pass valid text; stay total anyway
        bool espacio = es_espacio_unicode(decodificar(s, i, n));
        if (espacio && inicio != std::string_view::npos) {
            piezas.push_back(s.substr(inicio, i - inicio));
            inicio = std::string_view::npos;
        } else if (!espacio && inicio == std::string_view::npos) {
            inicio = i;
        }
        i += n;
    }
    // A piece that runs to the end has no white space after it to close it.
    if (inicio != std::string_view::npos) piezas.push_back(s.substr(inicio));
    return piezas;
}

#ifdef _WIN32
namespace {
// UTF-16 to UTF-8, an unpaired surrogate becoming U+FFFD.
std::string utf8_de_utf16(std::wstring_view w) {
    std::string r;
    auto poner = [&r](char32_t c) {
        if (c < 0x80) r += static_cast<char>(c);
        else if (c < 0x800) {
            r += static_cast<char>(0xC0 | (c >> 6));
            r += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            r += static_cast<char>(0xE0 | (c >> 12));
            r += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            r += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            r += static_cast<char>(0xF0 | (c >> 18));
            r += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            r += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            r += static_cast<char>(0x80 | (c & 0x3F));
        }
    };
    for (std::size_t i = 0; i < w.size(); ++i) {
        char32_t c = static_cast<char16_t>(w[i]);
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < w.size() && w[i + 1] >= 0xDC00 && w[i + 1] <= 0xDFFF) {
            // Joins the pair and skips its low half: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // U+1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char16_t>(w[++i]) - 0xDC00);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        poner(c);
    }
    return r;
}
}  // namespace
#endif

std::string utf8_de_ruta(const std::filesystem::path& ruta) {
#ifdef _WIN32
    // u8string() refuses unpaired surrogates, which Windows names may hold.
    try {
        auto u = ruta.u8string();
        return std::string(u.begin(), u.end());
    } catch (const std::exception&) {
        return utf8_de_utf16(ruta.native());
    }
#else
    auto u = ruta.u8string();
    // Path bytes on these systems need not be UTF-8, and u8string() hands them over unchecked.
    return utf8_con_reemplazo(std::string_view(reinterpret_cast<const char*>(u.data()), u.size()));
#endif
}

std::string utf8_de_ruta_generica(const std::filesystem::path& ruta) {
    auto texto = utf8_de_ruta(ruta);
    // Where "/" is already the separator nothing is replaced, because a backslash there is an
    // ordinary character in a file name.
    if constexpr (std::filesystem::path::preferred_separator != '/')
        for (auto& c : texto)
            if (c == static_cast<char>(std::filesystem::path::preferred_separator)) c = '/';
    return texto;
}

std::filesystem::path ruta_de_utf8(std::string_view texto) {
#ifdef _WIN32
    // The conversion to UTF-16 refuses invalid sequences.
    auto valido = utf8_con_reemplazo(texto);
    return std::filesystem::path(std::u8string(valido.begin(), valido.end()));
#else
    // The bytes are kept as given, invalid ones included, so they still name the same file.
    return std::filesystem::path(std::u8string(texto.begin(), texto.end()));
#endif
}

}  // namespace vantorel::texto
