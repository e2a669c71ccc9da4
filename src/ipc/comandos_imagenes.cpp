// The pages' image commands: images from their own pixels, from encoded
// bytes, or from a file among the launcher's resources. Pixels travel as
// lists of byte values, RGBA, row after row; the backend decodes.
#include "ipc/en_pagina.hpp"

#include <fmt/format.h>

namespace vantorel::registro {
namespace {

using Json = arg::Json;

Resultado<std::vector<std::uint8_t>> bytes(const EnPagina& c, const char* nombre) {
    Fallo error;
    const Json* a = arg::buscar(c.args, c.comando, nombre, error);
    if (!a) return error;
    if (!a->is_array()) return arg::mal_tipo(c.comando, nombre, "una lista de bytes (números del 0 al 255)");
    if (a->size() > MAXIMO_BYTES_IMAGEN) return fallo(fmt::format("El argumento «{}» es demasiado grande.", nombre));
    std::vector<std::uint8_t> r;
    r.reserve(a->size());
    for (const auto& b : *a) {
        if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255)
            return arg::mal_tipo(c.comando, nombre, "una lista de bytes (números del 0 al 255)");
        r.push_back(static_cast<std::uint8_t>(b.get<std::uint64_t>()));
    }
    return r;
}

Resultado<std::uint32_t> lado(const EnPagina& c, const char* nombre) {
    auto n = arg::natural(c.args, c.comando, nombre);
    if (!n) return fallo(n.error());
    if (*n == 0 || *n > MAXIMO_LADO_IMAGEN)
        return fallo(fmt::format("El argumento «{}» del comando {} tiene que estar entre 1 y {}.", nombre, c.comando,
                                 MAXIMO_LADO_IMAGEN));
    return static_cast<std::uint32_t>(*n);
}

Resultado<Json> guardar(const EnPagina& c, Resultado<Imagen> imagen) {
    if (!imagen) return fallo(imagen.error());
    return Json(c.shell.page_resources().guardar(c.label, std::make_shared<Imagen>(std::move(*imagen))));
}

Resultado<Json> decodificada(const EnPagina& c, const std::vector<std::uint8_t>& datos) {
    return guardar(c, decodificar_imagen([&](const auto& d) { return c.nativos.decode_image(d); }, datos));
}

Resultado<std::shared_ptr<Imagen>> imagen(const EnPagina& c) {
    auto rid = arg::natural(c.args, c.comando, "rid");
    if (!rid) return fallo(rid.error());
    return c.shell.page_resources().tomar<Imagen>(c.label, *rid, "una imagen");
}

constexpr ComandoDePagina IMAGENES[] = {
    // {rgba, width, height}
    {"image.new",
     [](const EnPagina& c) -> Resultado<Json> {
         auto ancho = lado(c, "width");
         if (!ancho) return fallo(ancho.error());
         auto alto = lado(c, "height");
         if (!alto) return fallo(alto.error());
         auto rgba = bytes(c, "rgba");
         if (!rgba) return fallo(rgba.error());
         return guardar(c, imagen_de_pixeles(*ancho, *alto, std::move(*rgba)));
     }},
    // {bytes}: PNG, JPEG… whatever the backend reads.
    {"image.from_bytes",
     [](const EnPagina& c) -> Resultado<Json> {
         auto datos = bytes(c, "bytes");
         if (!datos) return fallo(datos.error());
         return decodificada(c, *datos);
     }},
    // {path}: only a file among the launcher's resources.
    {"image.from_path",
     [](const EnPagina& c) -> Resultado<Json> {
         auto ruta = arg::texto(c.args, c.comando, "path");
         if (!ruta) return fallo(ruta.error());
         auto recursos = c.shell.resource_dir();
         if (!recursos) return fallo(recursos.error());
         auto datos = leer_de_recursos(*recursos, *ruta);
         if (!datos) return fallo(datos.error());
         return decodificada(c, *datos);
     }},
    {"image.rgba",
     [](const EnPagina& c) -> Resultado<Json> {
         auto i = imagen(c);
         if (!i) return fallo(i.error());
         return Json((*i)->rgba);
     }},
    {"image.size",
     [](const EnPagina& c) -> Resultado<Json> {
         auto i = imagen(c);
         if (!i) return fallo(i.error());
         return Json{{"width", (*i)->width}, {"height", (*i)->height}};
     }},
};

}  // namespace

void comando_imagen(const App& app, Pedido p, Respuesta r) { responder_en_pagina(app, p, r, IMAGENES); }

}  // namespace vantorel::registro
