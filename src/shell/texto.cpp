#include "shell/texto.hpp"

#include <cstdint>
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
    unsigned char min2 = 0x80, max2 = 0xBF;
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
        if (i + k >= s.size()) return -k;
        unsigned char d = b(i + k);
        unsigned char lo = k == 1 ? min2 : 0x80, hi = k == 1 ? max2 : 0xBF;
        if (d < lo || d > hi) return -k;
    }
    return largo;
}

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
    while (auto prev = anterior(s, fin)) {
        if (!es_espacio_unicode(prev->first)) break;
        fin = prev->second;
    }
    return s.substr(0, fin);
}

std::vector<std::string_view> partir_en_espacios(std::string_view s) {
    std::vector<std::string_view> piezas;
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
    if (inicio != std::string_view::npos) piezas.push_back(s.substr(inicio));
    return piezas;
}

}  // namespace vantorel::texto
