/*
 * Judges a page's call by three things that must hold within one permission set: the role the
 * command table gives the command, the window label, and the page's address. llamada_permitida
 * looks the command up and walks the sets, using coincide_glob for labels and coincide_url for
 * addresses. A command without a table entry is refused. The remaining functions build texts from
 * a command name or read the table, and nothing here keeps state between calls.
 */
#include "config/permisos.hpp"

#include "ipc/registro_comandos.hpp"

#include <algorithm>
#include <array>

namespace vantorel::permisos {
namespace {

using registro::Rol;

// Each set covers the commands of its role in the command table.
struct Conjunto {
    std::string_view patron_etiqueta;
    PatronUrl remoto;
    Rol rol;
};

// Adding a role to the table is not enough: its commands stay refused until a set here names that
// role.
constexpr std::array<Conjunto, 2> CONJUNTOS{{
    {"main", {"http", "localhost", 3211, "/"}, Rol::Main},
    {"arcade-*", {"http", "localhost", 3210, "/arcade/"}, Rol::Arcade},
}};

std::uint16_t puerto_por_defecto(std::string_view esquema) { return esquema == "https" ? 443 : 80; }

std::string con_guiones(std::string_view comando) {
    std::string s(comando);
    std::replace(s.begin(), s.end(), '_', '-');
    return s;
}

}  // namespace

// "arcade-*" against "arcade-x": seven characters match, the star is noted at 7, then the "x" is
// absorbed by it and the pattern ends, so true. "arcade-" alone matches too, since trailing stars
// may stand for nothing.
bool coincide_glob(std::string_view p, std::string_view s) {
    // Iterative with one back-tracking point: linear enough for labels.
    std::size_t i = 0, j = 0, estrella = std::string_view::npos, marca = 0;
    while (j < s.size()) {
        if (i < p.size() && (p[i] == '?' || p[i] == s[j])) {
            ++i, ++j;
        } else if (i < p.size() && p[i] == '*') {
            estrella = i++;
            marca = j;
        } else if (estrella != std::string_view::npos) {
            // Mismatch after a star: let that star take one more character and retry the pattern
            // just behind it.
            i = estrella + 1;
            j = ++marca;
        } else {
            return false;
        }
    }
    while (i < p.size() && p[i] == '*') ++i;
    return i == p.size();
}

bool coincide_url(const PatronUrl& patron, const IpcCall& pagina) {
    if (pagina.own_origin) return false;
    if (pagina.scheme != patron.esquema || pagina.host != patron.host) return false;
    if (pagina.port.value_or(puerto_por_defecto(pagina.scheme)) != patron.puerto) return false;
    // The prefix's closing slash matters: "/arcade/" does not cover "/arcades/x".
    return pagina.path.starts_with(patron.prefijo_ruta);
}

bool llamada_permitida(std::string_view comando, std::string_view etiqueta, const IpcCall& pagina) {
    const registro::FichaComando* f = registro::ficha(comando);
    if (!f) return false;
    for (const auto& c : CONJUNTOS) {
        if (f->rol != c.rol || !coincide_glob(c.patron_etiqueta, etiqueta)) continue;
        // Own-origin pages skip the address check, but role and label have already had to match.
        if (pagina.own_origin || coincide_url(c.remoto, pagina)) return true;
    }
    return false;
}

std::string mensaje_rechazo(std::string_view comando) {
    return "Command " + std::string(comando) + " not allowed by ACL";
}

std::string permiso_que_permite(std::string_view comando) { return "allow-" + con_guiones(comando); }
std::string permiso_que_niega(std::string_view comando) { return "deny-" + con_guiones(comando); }

std::size_t cantidad_comandos_main() {
    auto f = registro::fichas();
    return static_cast<std::size_t>(std::count_if(f.begin(), f.end(), [](const auto& c) { return c.rol == Rol::Main; }));
}

bool es_comando_propio(std::string_view comando) {
    const registro::FichaComando* f = registro::ficha(comando);
    return f && f->propio;
}

}  // namespace vantorel::permisos
