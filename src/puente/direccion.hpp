#pragma once
// The parts of an absolute address that the permission check reads. Runtime
// free: the fuzz build takes it alone.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantorel::puente {

struct PartesDireccion {
    std::string esquema;                  // lower case
    std::string host;                     // lower case, without brackets; empty when there is none
    std::optional<std::uint16_t> puerto;  // absent when the address has none
    std::string ruta;                     // escapes normalised, dot segments removed
};

// Nothing when the address is not absolute or does not parse: a bad escape, a
// port that is not a number up to 65535, a bracketed host that is not IPv6, a
// host that is not ASCII once its escapes are decoded. Query and fragment are
// checked and dropped.
std::optional<PartesDireccion> partir_direccion(std::string_view direccion);

// The port a scheme implies when the address names none (http 80, https 443,
// ws 80, wss 443, ftp 21); -1 for the rest.
int puerto_implicito(std::string_view esquema);

// Scheme, host and port (the implied one when absent) of an address.
struct Origen {
    std::string esquema;
    std::string host;
    int puerto = -1;
    bool operator==(const Origen&) const = default;
};
std::optional<Origen> origen_de(std::string_view direccion);

}  // namespace vantorel::puente
