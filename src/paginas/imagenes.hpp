#pragma once
// Images the pages make: 8-bit RGBA, row after row, kept as plain data.
// Decoding encoded bytes (PNG, JPEG…) is the backend's: a hook.
#include "paginas/recursos.hpp"
#include "platform/resultado.hpp"
#include "platform/shell.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vantorel {

using Imagen = Icon;

// Beyond these a picture is refused before it is decoded.
inline constexpr std::uint32_t MAXIMO_LADO_IMAGEN = 8192;
inline constexpr std::size_t MAXIMO_BYTES_IMAGEN = 32u << 20;

// What a decoder answers for a picture over MAXIMO_LADO_IMAGEN on a side, and
// for bytes it cannot read (`motivo` says why, without a final stop).
std::string imagen_demasiado_grande();
std::string imagen_ilegible(const std::string& motivo);

// The backend's decoder: never holds a picture wider or taller than
// MAXIMO_LADO_IMAGEN whole, and says so in its error.
using DecodificadorImagenes = std::function<Resultado<Imagen>(const std::vector<std::uint8_t>& datos)>;

// Checks the size before handing the bytes to the decoder.
Resultado<Imagen> decodificar_imagen(const DecodificadorImagenes& decodificar, const std::vector<std::uint8_t>& datos);

// An image of the page's own pixels; the sides are already checked.
Resultado<Imagen> imagen_de_pixeles(std::uint32_t ancho, std::uint32_t alto, std::vector<std::uint8_t> rgba);

// The bytes of a file among the launcher's resources, `ruta` being relative to
// their folder or absolute inside it: a page cannot read pictures from
// anywhere else.
Resultado<std::vector<std::uint8_t>> leer_de_recursos(const std::filesystem::path& recursos, const std::string& ruta);

// The image whose handle `valor` is, if it belongs to the page of `label`.
Resultado<std::shared_ptr<Imagen>> imagen_de(const TablaRecursos& tabla, const std::string& label,
                                             const nlohmann::ordered_json& valor, const std::string& comando,
                                             const char* nombre);

}  // namespace vantorel
