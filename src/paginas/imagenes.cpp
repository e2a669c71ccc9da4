#include "paginas/imagenes.hpp"

#include "shell/texto.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace vantorel {

Resultado<Imagen> decodificar_imagen(const DecodificadorImagenes& decodificar, const std::vector<std::uint8_t>& datos) {
    if (datos.size() > MAXIMO_BYTES_IMAGEN) return fallo("La imagen es demasiado grande.");
    return decodificar(datos);
}

Resultado<Imagen> imagen_de_pixeles(std::uint32_t ancho, std::uint32_t alto, std::vector<std::uint8_t> rgba) {
    const std::size_t esperado = static_cast<std::size_t>(ancho) * static_cast<std::size_t>(alto) * 4;
    if (rgba.size() != esperado)
        return fallo(fmt::format("Una imagen de {} × {} lleva {} bytes RGBA, no {}.", ancho, alto, esperado,
                                 rgba.size()));
    return Imagen{ancho, alto, std::move(rgba)};
}

Resultado<std::vector<std::uint8_t>> leer_de_recursos(const std::filesystem::path& recursos, const std::string& ruta) {
    std::error_code ec;
    const auto base = std::filesystem::canonical(recursos, ec);
    if (ec) return fallo(fmt::format("No se pudo ubicar la carpeta de recursos: {}", ec.message()));
    const auto real = std::filesystem::canonical(base / texto::ruta_de_utf8(ruta), ec);
    if (ec) return fallo(fmt::format("No existe la imagen «{}».", ruta));
    auto [fin_base, resto] = std::mismatch(base.begin(), base.end(), real.begin(), real.end());
    if (fin_base != base.end() || resto == real.end())
        return fallo(fmt::format("«{}» está fuera de la carpeta de recursos del launcher.", ruta));
    if (!std::filesystem::is_regular_file(real, ec)) return fallo(fmt::format("«{}» no es un archivo.", ruta));
    if (std::filesystem::file_size(real, ec) > MAXIMO_BYTES_IMAGEN) return fallo("La imagen es demasiado grande.");
    std::ifstream in(real, std::ios::binary);
    std::vector<std::uint8_t> datos((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) return fallo(fmt::format("No se pudo leer «{}».", ruta));
    return datos;
}

Resultado<std::shared_ptr<Imagen>> imagen_de(const TablaRecursos& tabla, const std::string& label,
                                             const nlohmann::ordered_json& valor, const std::string& comando,
                                             const char* nombre) {
    if (!valor.is_number_unsigned())
        return fallo(fmt::format("El argumento «{}» del comando {} tiene que ser el número de una imagen.", nombre,
                                 comando));
    return tabla.tomar<Imagen>(label, valor.get<std::uint64_t>(), "una imagen");
}

std::string imagen_demasiado_grande() {
    return fmt::format("La imagen mide más de {} píxeles de lado.", MAXIMO_LADO_IMAGEN);
}

std::string imagen_ilegible(const std::string& motivo) { return fmt::format("No se pudo leer la imagen: {}.", motivo); }

}  // namespace vantorel
