#pragma once
// Files embedded at build time (see cmake/embed.cmake).
#include <cstddef>

namespace vantorel::embebidos {

extern const unsigned char PAGINA_INICIO_GZ[];   // launcher/index.html, gzip
extern const std::size_t PAGINA_INICIO_GZ_TAMANO;
extern const unsigned char ICONO_32_RGBA[];      // icons/32x32.rgba, 32 x 32 RGBA
extern const std::size_t ICONO_32_RGBA_TAMANO;

}  // namespace vantorel::embebidos
