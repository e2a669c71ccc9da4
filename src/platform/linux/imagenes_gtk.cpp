// Images a page makes (from its own pixels, from encoded bytes, or from a
// file among the launcher's resources) and the handle table's close. Pixels
// travel as lists of byte values, RGBA, row after row; GdkPixbuf decodes.
#include "platform/linux/comandos_tabla.hpp"
#include "platform/linux/paginas_gtk.hpp"

#include <cstring>

namespace vantorel::linux_backend {
namespace {

Resultado<std::vector<std::uint8_t>> bytes(const Llamada& c, const char* nombre) {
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

Resultado<std::uint32_t> lado(const Llamada& c, const char* nombre) {
    auto n = arg::natural(c.args, c.comando, nombre);
    if (!n) return fallo(n.error());
    if (*n == 0 || *n > MAXIMO_LADO_IMAGEN)
        return fallo(fmt::format("El argumento «{}» del comando {} tiene que estar entre 1 y {}.", nombre, c.comando,
                                 MAXIMO_LADO_IMAGEN));
    return static_cast<std::uint32_t>(*n);
}

void al_conocer_tamano(GdkPixbufLoader* cargador, int ancho, int alto, gpointer demasiado) {
    if (ancho <= static_cast<int>(MAXIMO_LADO_IMAGEN) && alto <= static_cast<int>(MAXIMO_LADO_IMAGEN)) return;
    *static_cast<bool*>(demasiado) = true;
    gdk_pixbuf_loader_set_size(cargador, 1, 1);  // never holds the whole of it
}

Resultado<Json> guardar(const Llamada& c, Resultado<Imagen> imagen) {
    if (!imagen) return fallo(imagen.error());
    return Json(c.anfitrion.paginas().recursos.guardar(c.label, std::make_shared<Imagen>(std::move(*imagen))));
}

Resultado<std::shared_ptr<Imagen>> imagen(const Llamada& c) {
    auto rid = arg::natural(c.args, c.comando, "rid");
    if (!rid) return fallo(rid.error());
    return c.anfitrion.paginas().recursos.tomar<Imagen>(c.label, *rid, "una imagen");
}

}  // namespace

Resultado<Imagen> decodificar_con_gdk(const std::vector<std::uint8_t>& datos) {
    GdkPixbufLoader* cargador = gdk_pixbuf_loader_new();
    bool demasiado = false;
    g_signal_connect(cargador, "size-prepared", G_CALLBACK(al_conocer_tamano), &demasiado);
    GError* error = nullptr;
    constexpr std::size_t TROZO = 64 * 1024;
    bool bien = true;
    for (std::size_t i = 0; bien && !demasiado && i < datos.size(); i += TROZO)
        bien = gdk_pixbuf_loader_write(cargador, datos.data() + i, std::min(TROZO, datos.size() - i), &error);
    // Closing is part of decoding: it reports a cut-off image.
    if (!gdk_pixbuf_loader_close(cargador, bien ? &error : nullptr)) bien = false;
    GdkPixbuf* p = bien && !demasiado ? gdk_pixbuf_loader_get_pixbuf(cargador) : nullptr;
    std::string motivo = error ? error->message : "el formato no se reconoce";
    g_clear_error(&error);
    if (p) p = gdk_pixbuf_get_has_alpha(p) ? GDK_PIXBUF(g_object_ref(p)) : gdk_pixbuf_add_alpha(p, FALSE, 0, 0, 0);
    g_object_unref(cargador);
    if (demasiado) return fallo(fmt::format("La imagen mide más de {} píxeles de lado.", MAXIMO_LADO_IMAGEN));
    if (!p) return fallo(fmt::format("No se pudo leer la imagen: {}.", motivo));
    if (gdk_pixbuf_get_bits_per_sample(p) != 8 || gdk_pixbuf_get_n_channels(p) != 4) {
        g_object_unref(p);
        return fallo("La imagen no tiene un formato de píxeles que se pueda usar.");
    }
    const int ancho = gdk_pixbuf_get_width(p), alto = gdk_pixbuf_get_height(p);
    const int paso = gdk_pixbuf_get_rowstride(p);
    const guint8* px = gdk_pixbuf_read_pixels(p);
    Imagen r{static_cast<std::uint32_t>(ancho), static_cast<std::uint32_t>(alto), {}};
    r.rgba.resize(static_cast<std::size_t>(ancho) * alto * 4);
    for (int y = 0; y < alto; ++y)
        std::memcpy(r.rgba.data() + static_cast<std::size_t>(y) * ancho * 4, px + static_cast<std::size_t>(y) * paso,
                    static_cast<std::size_t>(ancho) * 4);
    g_object_unref(p);
    return r;
}

void sumar_imagenes(Tabla& t) {
    // {rgba, width, height}
    t.emplace("image.new", DeVentana{[](const VistaGtk&, const Llamada& c) -> Resultado<Json> {
                  auto ancho = lado(c, "width");
                  if (!ancho) return fallo(ancho.error());
                  auto alto = lado(c, "height");
                  if (!alto) return fallo(alto.error());
                  auto rgba = bytes(c, "rgba");
                  if (!rgba) return fallo(rgba.error());
                  return guardar(c, imagen_de_pixeles(*ancho, *alto, std::move(*rgba)));
              }});
    // {bytes}: PNG, JPEG… whatever GdkPixbuf reads.
    t.emplace("image.from_bytes", DeVentana{[](const VistaGtk&, const Llamada& c) -> Resultado<Json> {
                  auto datos = bytes(c, "bytes");
                  if (!datos) return fallo(datos.error());
                  return guardar(c, decodificar_imagen(decodificar_con_gdk, *datos));
              }});
    // {path}: only a file among the launcher's resources.
    t.emplace("image.from_path", DeVentana{[](const VistaGtk&, const Llamada& c) -> Resultado<Json> {
                  auto ruta = arg::texto(c.args, c.comando, "path");
                  if (!ruta) return fallo(ruta.error());
                  auto recursos = c.anfitrion.resource_dir();
                  if (!recursos) return fallo(recursos.error());
                  auto datos = leer_de_recursos(*recursos, *ruta);
                  if (!datos) return fallo(datos.error());
                  return guardar(c, decodificar_imagen(decodificar_con_gdk, *datos));
              }});
    t.emplace("image.rgba", DeVentana{[](const VistaGtk&, const Llamada& c) -> Resultado<Json> {
                  auto i = imagen(c);
                  if (!i) return fallo(i.error());
                  return Json((*i)->rgba);
              }});
    t.emplace("image.size", DeVentana{[](const VistaGtk&, const Llamada& c) -> Resultado<Json> {
                  auto i = imagen(c);
                  if (!i) return fallo(i.error());
                  return Json{{"width", (*i)->width}, {"height", (*i)->height}};
              }});
    // {rid}: a tray icon goes with its handle; images and menus stay where they are in use.
    t.emplace("resources.close", DeVentana{[](const VistaGtk&, const Llamada& c) -> Resultado<Json> {
                  auto rid = arg::natural(c.args, c.comando, "rid");
                  if (!rid) return fallo(rid.error());
                  if (!c.anfitrion.paginas().recursos.cerrar(c.label, *rid)) return fallo(TablaRecursos::no_hay(*rid));
                  return Json(nullptr);
              }});
}

}  // namespace vantorel::linux_backend
