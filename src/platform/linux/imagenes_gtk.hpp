#pragma once
// Images for the pages' commands: decoding with size limits, and looking an
// image handle up from an argument. UI thread only.
#include "platform/linux/comandos_tabla.hpp"
#include "platform/linux/paginas_gtk.hpp"

namespace vantorel::linux_backend {

// An 8-bit RGBA pixbuf (a new reference) from encoded bytes.
Resultado<GdkPixbuf*> decodificar(const std::vector<std::uint8_t>& datos);

// The image whose handle `valor` is, if it belongs to the page of `label`.
Resultado<std::shared_ptr<ImagenGtk>> imagen_de(EstadoPaginas& paginas, const std::string& label, const Json& valor,
                                                const std::string& comando, const char* nombre);

}  // namespace vantorel::linux_backend
