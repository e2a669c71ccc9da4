#pragma once
// Who may call what: the permission sets (the main window, the arcade
// windows), each covering the commands of its role in the command table
// (ipc/registro_comandos.hpp), and the check that judges every call before its
// arguments are read.
#include "puente/llamada.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantorel::permisos {

// Glob over a window label: "*" any run of characters, "?" one character.
bool coincide_glob(std::string_view patron, std::string_view etiqueta);

// A remote pattern "esquema://host:puerto/prefijo*": scheme, host name and port
// exact, the path matched by its prefix; query and fragment never matter.
struct PatronUrl {
    std::string_view esquema;
    std::string_view host;
    std::uint16_t puerto;
    std::string_view prefijo_ruta;  // "/" for "/*"
};
bool coincide_url(const PatronUrl& patron, const IpcCall& pagina);

// True when a permission set covers this command for this window and page.
bool llamada_permitida(std::string_view comando, std::string_view etiqueta, const IpcCall& pagina);

// The rejection of a refused call.
std::string mensaje_rechazo(std::string_view comando);

// "allow-abrir-juego-arcade" for "abrir_juego_arcade".
std::string permiso_que_permite(std::string_view comando);
std::string permiso_que_niega(std::string_view comando);

// Commands allowed to the main window: the five own ones and the platform ones.
// Both read the command table.
std::size_t cantidad_comandos_main();
bool es_comando_propio(std::string_view comando);

}  // namespace vantorel::permisos
