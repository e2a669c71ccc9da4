#pragma once
// The hand-over of a later start to the running copy, the same on every
// backend: [4-byte big-endian length][JSON {"args": [...], "cwd": "..."}],
// answered with one byte of acknowledgement.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::traspaso {

inline constexpr std::size_t MENSAJE_MAXIMO = 1 << 20;
inline constexpr char CONFIRMACION = 'A';
inline constexpr std::string_view SIN_CONFIRMACION =
    "la copia de Vantorel que ya corre no confirmó el aviso del segundo inicio";

struct SegundoInicio {
    std::vector<std::string> args;
    std::string cwd;
};

// The whole message, header included. Bytes that are not UTF-8 become U+FFFD.
std::string mensaje(const std::vector<std::string>& args, const std::string& cwd);

// The body's length, from the header; nothing when it is over MENSAJE_MAXIMO.
std::optional<std::uint32_t> largo_del_cuerpo(const std::array<unsigned char, 4>& cabecera);

// Nothing unless the body is a JSON object with "args" (strings) and "cwd".
std::optional<SegundoInicio> leer_cuerpo(std::string_view cuerpo);

// Neither the name could be taken nor the copy that holds it told.
std::string sin_tomar_ni_avisar(const std::string& ultimo_error);

}  // namespace vantorel::traspaso
