#include "puente/direccion.hpp"

#include <array>
#include <cstddef>

namespace vantorel::puente {
namespace {

bool es_letra(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool es_digito(char c) { return c >= '0' && c <= '9'; }
bool es_hex(char c) { return es_digito(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int valor_hex(char c) { return es_digito(c) ? c - '0' : (c | 0x20) - 'a' + 10; }
char minuscula(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
bool no_reservado(unsigned char c) {
    return es_letra(static_cast<char>(c)) || es_digito(static_cast<char>(c)) || c == '-' || c == '.' || c == '_' ||
           c == '~';
}

std::string minusculas(std::string s) {
    for (char& c : s) c = minuscula(c);
    return s;
}

// Every "%" starts an escape of two hex digits.
bool escapes_validos(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i)
        if (s[i] == '%' && (i + 2 >= s.size() || !es_hex(s[i + 1]) || !es_hex(s[i + 2]))) return false;
    return true;
}

std::optional<std::string> decodificar(std::string_view s) {
    if (!escapes_validos(s)) return std::nullopt;
    std::string r;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%') {
            r.push_back(static_cast<char>(valor_hex(s[i + 1]) * 16 + valor_hex(s[i + 2])));
            i += 2;
        } else {
            r.push_back(s[i]);
        }
    }
    return r;
}

// Escapes of unreserved characters decoded, the others in upper case; bytes
// that may not stand bare in an address (controls, space, non-ASCII) escaped.
std::string normalizar_ruta(std::string_view s) {
    constexpr const char* HEX = "0123456789ABCDEF";
    std::string r;
    for (std::size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '%') {
            const auto decodificado = static_cast<unsigned char>(valor_hex(s[i + 1]) * 16 + valor_hex(s[i + 2]));
            if (no_reservado(decodificado)) {
                r.push_back(static_cast<char>(decodificado));
            } else {
                r += {'%', HEX[decodificado >> 4], HEX[decodificado & 15]};
            }
            i += 2;
        } else if (c <= 0x20 || c >= 0x7f) {
            r += {'%', HEX[c >> 4], HEX[c & 15]};
        } else {
            r.push_back(static_cast<char>(c));
        }
    }
    return r;
}

// Removes "." and ".." segments the way a relative reference is resolved.
std::string quitar_puntos(std::string_view entrada) {
    std::string salida;
    auto quitar_ultimo = [&] {
        const auto barra = salida.rfind('/');
        salida.erase(barra == std::string::npos ? 0 : barra);
    };
    while (!entrada.empty()) {
        if (entrada.starts_with("../")) {
            entrada.remove_prefix(3);
        } else if (entrada.starts_with("./")) {
            entrada.remove_prefix(2);
        } else if (entrada.starts_with("/./")) {
            entrada.remove_prefix(2);
        } else if (entrada == "/.") {
            entrada = "/";
        } else if (entrada.starts_with("/../")) {
            entrada.remove_prefix(3);
            quitar_ultimo();
        } else if (entrada == "/..") {
            entrada = "/";
            quitar_ultimo();
        } else if (entrada == "." || entrada == "..") {
            entrada = {};
        } else {
            const auto fin = entrada.find('/', entrada.front() == '/' ? 1 : 0);
            const auto segmento = entrada.substr(0, fin);
            salida += segmento;
            entrada.remove_prefix(segmento.size());
        }
    }
    return salida;
}

bool ipv4_valida(std::string_view s) {
    int partes = 0;
    while (true) {
        std::size_t n = 0;
        while (n < s.size() && es_digito(s[n])) ++n;
        if (n == 0 || n > 3 || (n > 1 && s[0] == '0')) return false;
        int valor = 0;
        for (std::size_t i = 0; i < n; ++i) valor = valor * 10 + (s[i] - '0');
        if (valor > 255) return false;
        ++partes;
        s.remove_prefix(n);
        if (s.empty()) return partes == 4;
        if (s.front() != '.' || partes == 4) return false;
        s.remove_prefix(1);
    }
}

bool ipv6_valida(std::string_view s) {
    int grupos = 0;
    bool abreviada = false;
    if (s.starts_with("::")) {
        abreviada = true;
        s.remove_prefix(2);
        if (s.empty()) return true;
    } else if (s.starts_with(":")) {
        return false;
    }
    while (true) {
        const auto fin = s.find(':');
        const auto grupo = s.substr(0, fin);
        if (fin == std::string_view::npos && grupo.find('.') != std::string_view::npos) {
            if (!ipv4_valida(grupo)) return false;
            grupos += 2;
            break;
        }
        if (grupo.empty() || grupo.size() > 4) return false;
        for (char c : grupo)
            if (!es_hex(c)) return false;
        ++grupos;
        if (fin == std::string_view::npos) break;
        s.remove_prefix(fin + 1);
        if (s.starts_with(":")) {
            if (abreviada) return false;
            abreviada = true;
            s.remove_prefix(1);
            if (s.empty()) break;
        } else if (s.empty()) {
            return false;
        }
    }
    return abreviada ? grupos < 8 : grupos == 8;
}

// The contents of "[...]": an IPv6 address, perhaps with a zone ("%25eth0").
std::optional<std::string> host_entre_corchetes(std::string_view s) {
    std::string_view zona;
    const auto por_ciento = s.find('%');
    if (por_ciento != std::string_view::npos) {
        if (s.substr(por_ciento, 3) != "%25" || s.size() == por_ciento + 3) return std::nullopt;
        zona = s.substr(por_ciento + 3);
        s = s.substr(0, por_ciento);
    }
    if (!ipv6_valida(s)) return std::nullopt;
    std::string host(s);
    if (!zona.empty()) {
        auto z = decodificar(zona);
        if (!z || z->find('\0') != std::string::npos) return std::nullopt;
        host += '%' + *z;
    }
    return host;
}

std::optional<std::optional<std::uint16_t>> leer_puerto(std::string_view s) {
    if (s.empty()) return std::optional<std::uint16_t>{};
    unsigned long valor = 0;
    for (char c : s) {
        if (!es_digito(c)) return std::nullopt;
        valor = valor * 10 + static_cast<unsigned long>(c - '0');
        if (valor > 65535) return std::nullopt;
    }
    return std::optional<std::uint16_t>{static_cast<std::uint16_t>(valor)};
}

}  // namespace

std::optional<PartesDireccion> partir_direccion(std::string_view d) {
    PartesDireccion p;
    // scheme ":" — a letter, then letters, digits, "+", "-", "."
    const auto dos_puntos = d.find(':');
    if (dos_puntos == std::string_view::npos || dos_puntos == 0 || !es_letra(d[0])) return std::nullopt;
    for (char c : d.substr(0, dos_puntos))
        if (!es_letra(c) && !es_digito(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    p.esquema = minusculas(std::string(d.substr(0, dos_puntos)));
    d.remove_prefix(dos_puntos + 1);

    if (const auto numeral = d.find('#'); numeral != std::string_view::npos) {
        if (!escapes_validos(d.substr(numeral + 1))) return std::nullopt;
        d = d.substr(0, numeral);
    }
    if (const auto pregunta = d.find('?'); pregunta != std::string_view::npos) {
        if (!escapes_validos(d.substr(pregunta + 1))) return std::nullopt;
        d = d.substr(0, pregunta);
    }

    if (d.starts_with("//")) {
        d.remove_prefix(2);
        const auto fin = d.find('/');
        std::string_view autoridad = d.substr(0, fin);
        d = fin == std::string_view::npos ? std::string_view{} : d.substr(fin);
        if (const auto arroba = autoridad.find('@'); arroba != std::string_view::npos) {
            if (!escapes_validos(autoridad.substr(0, arroba))) return std::nullopt;
            autoridad.remove_prefix(arroba + 1);
        }
        std::string_view puerto;
        if (autoridad.starts_with("[")) {
            const auto cierre = autoridad.find(']');
            if (cierre == std::string_view::npos) return std::nullopt;
            const auto resto = autoridad.substr(cierre + 1);
            if (!resto.empty() && resto.front() != ':') return std::nullopt;
            auto host = host_entre_corchetes(autoridad.substr(1, cierre - 1));
            if (!host) return std::nullopt;
            p.host = std::move(*host);
            if (!resto.empty()) puerto = resto.substr(1);
        } else {
            const auto separador = autoridad.find(':');
            auto host = decodificar(autoridad.substr(0, separador));
            if (!host) return std::nullopt;
            for (char c : *host)
                if (c == '\0' || static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
            p.host = std::move(*host);
            if (separador != std::string_view::npos) puerto = autoridad.substr(separador + 1);
        }
        auto numero = leer_puerto(puerto);
        if (!numero) return std::nullopt;
        p.puerto = *numero;
        p.host = minusculas(std::move(p.host));
    }

    if (!escapes_validos(d)) return std::nullopt;
    p.ruta = quitar_puntos(normalizar_ruta(d));
    return p;
}

int puerto_implicito(std::string_view esquema) {
    constexpr std::array<std::pair<std::string_view, int>, 5> CONOCIDOS{
        {{"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443}, {"ftp", 21}}};
    for (const auto& [nombre, puerto] : CONOCIDOS)
        if (nombre == esquema) return puerto;
    return -1;
}

std::optional<Origen> origen_de(std::string_view direccion) {
    auto p = partir_direccion(direccion);
    if (!p) return std::nullopt;
    const int puerto = p->puerto ? *p->puerto : puerto_implicito(p->esquema);
    return Origen{std::move(p->esquema), std::move(p->host), puerto};
}

}  // namespace vantorel::puente
