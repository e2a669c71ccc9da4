// Images a page makes (from its own pixels, from encoded bytes, or from a
// file among the launcher's resources) and the handle table's close. Pixels
// travel as lists of byte values, RGBA, row after row.
#include "platform/linux/comandos_tabla.hpp"
#include "platform/linux/imagenes_gtk.hpp"
#include "platform/linux/paginas_gtk.hpp"

#include <fstream>

namespace vantorel::linux_backend {
namespace {

// Beyond these a picture is refused before it is decoded.
constexpr int MAXIMO_LADO = 8192;
constexpr std::size_t MAXIMO_BYTES = 32u << 20;

Resultado<std::vector<std::uint8_t>> bytes(const Llamada& c, const char* nombre) {
    Fallo error;
    const Json* a = arg::buscar(c.args, c.comando, nombre, error);
    if (!a) return error;
    if (!a->is_array()) return arg::mal_tipo(c.comando, nombre, "una lista de bytes (números del 0 al 255)");
    if (a->size() > MAXIMO_BYTES) return fallo(fmt::format("El argumento «{}» es demasiado grande.", nombre));
    std::vector<std::uint8_t> r;
    r.reserve(a->size());
    for (const auto& b : *a) {
        if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255)
            return arg::mal_tipo(c.comando, nombre, "una lista de bytes (números del 0 al 255)");
        r.push_back(static_cast<std::uint8_t>(b.get<std::uint64_t>()));
    }
    return r;
}

Resultado<int> lado(const Llamada& c, const char* nombre) {
    auto n = arg::natural(c.args, c.comando, nombre);
    if (!n) return fallo(n.error());
    if (*n == 0 || *n > static_cast<std::uint64_t>(MAXIMO_LADO))
        return fallo(fmt::format("El argumento «{}» del comando {} tiene que estar entre 1 y {}.", nombre, c.comando,
                                 MAXIMO_LADO));
    return static_cast<int>(*n);
}

void al_conocer_tamano(GdkPixbufLoader* cargador, int ancho, int alto, gpointer demasiado) {
    if (ancho <= MAXIMO_LADO && alto <= MAXIMO_LADO) return;
    *static_cast<bool*>(demasiado) = true;
    gdk_pixbuf_loader_set_size(cargador, 1, 1);  // never holds the whole of it
}

Resultado<Json> guardar(const Llamada& c, GdkPixbuf* p) {
    auto imagen = std::make_shared<ImagenGtk>(p);
    return Json(c.anfitrion.paginas().guardar(c.label, std::move(imagen)));
}

Resultado<std::shared_ptr<ImagenGtk>> imagen(const Llamada& c) {
    auto rid = arg::natural(c.args, c.comando, "rid");
    if (!rid) return fallo(rid.error());
    return c.anfitrion.paginas().tomar<ImagenGtk>(c.label, *rid, "una imagen");
}

}  // namespace

Resultado<GdkPixbuf*> decodificar(const std::vector<std::uint8_t>& datos) {
    if (datos.size() > MAXIMO_BYTES) return fallo("La imagen es demasiado grande.");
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
    if (demasiado) return fallo(fmt::format("La imagen mide más de {} píxeles de lado.", MAXIMO_LADO));
    if (!p) return fallo(fmt::format("No se pudo leer la imagen: {}.", motivo));
    if (gdk_pixbuf_get_bits_per_sample(p) != 8 || gdk_pixbuf_get_n_channels(p) != 4) {
        g_object_unref(p);
        return fallo("La imagen no tiene un formato de píxeles que se pueda usar.");
    }
    return p;
}

Resultado<std::shared_ptr<ImagenGtk>> imagen_de(EstadoPaginas& paginas, const std::string& label, const Json& valor,
                                                const std::string& comando, const char* nombre) {
    if (!valor.is_number_unsigned())
        return fallo(fmt::format("El argumento «{}» del comando {} tiene que ser el número de una imagen.", nombre,
                                 comando));
    return paginas.tomar<ImagenGtk>(label, valor.get<std::uint64_t>(), "una imagen");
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
                  const std::size_t esperado = static_cast<std::size_t>(*ancho) * static_cast<std::size_t>(*alto) * 4;
                  if (rgba->size() != esperado)
                      return fallo(fmt::format("Una imagen de {} × {} lleva {} bytes RGBA, no {}.", *ancho, *alto,
                                               esperado, rgba->size()));
                  GBytes* b = g_bytes_new(rgba->data(), rgba->size());
                  GdkPixbuf* p = gdk_pixbuf_new_from_bytes(b, GDK_COLORSPACE_RGB, TRUE, 8, *ancho, *alto, *ancho * 4);
                  g_bytes_unref(b);
                  return guardar(c, p);
              }});
    // {bytes}: PNG, JPEG… whatever GdkPixbuf reads.
    t.emplace("image.from_bytes", DeVentana{[](const VistaGtk&, const Llamada& c) -> Resultado<Json> {
                  auto datos = bytes(c, "bytes");
                  if (!datos) return fallo(datos.error());
                  auto p = decodificar(*datos);
                  if (!p) return fallo(p.error());
                  return guardar(c, *p);
              }});
    // {path}: only a file among the launcher's resources, relative to their
    // folder or absolute inside it; a page cannot read pictures from anywhere else.
    t.emplace("image.from_path", DeVentana{[](const VistaGtk&, const Llamada& c) -> Resultado<Json> {
                  auto ruta = arg::texto(c.args, c.comando, "path");
                  if (!ruta) return fallo(ruta.error());
                  auto recursos = c.anfitrion.resource_dir();
                  if (!recursos) return fallo(recursos.error());
                  std::error_code ec;
                  const auto base = std::filesystem::canonical(*recursos, ec);
                  if (ec) return fallo(fmt::format("No se pudo ubicar la carpeta de recursos: {}", ec.message()));
                  const auto real = std::filesystem::canonical(base / *ruta, ec);
                  if (ec) return fallo(fmt::format("No existe la imagen «{}».", *ruta));
                  auto [fin_base, resto] = std::mismatch(base.begin(), base.end(), real.begin(), real.end());
                  if (fin_base != base.end() || resto == real.end())
                      return fallo(fmt::format("«{}» está fuera de la carpeta de recursos del launcher.", *ruta));
                  if (!std::filesystem::is_regular_file(real, ec))
                      return fallo(fmt::format("«{}» no es un archivo.", *ruta));
                  if (std::filesystem::file_size(real, ec) > MAXIMO_BYTES) return fallo("La imagen es demasiado grande.");
                  std::ifstream in(real, std::ios::binary);
                  std::vector<std::uint8_t> datos((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                  if (!in.good() && !in.eof()) return fallo(fmt::format("No se pudo leer «{}».", *ruta));
                  auto p = decodificar(datos);
                  if (!p) return fallo(p.error());
                  return guardar(c, *p);
              }});
    t.emplace("image.rgba", DeVentana{[](const VistaGtk&, const Llamada& c) -> Resultado<Json> {
                  auto i = imagen(c);
                  if (!i) return fallo(i.error());
                  GdkPixbuf* p = (*i)->pixbuf;
                  const int ancho = gdk_pixbuf_get_width(p), alto = gdk_pixbuf_get_height(p);
                  const int paso = gdk_pixbuf_get_rowstride(p);
                  const guint8* px = gdk_pixbuf_read_pixels(p);
                  Json r = Json::array();
                  for (int y = 0; y < alto; ++y)
                      for (int x = 0; x < ancho * 4; ++x) r.push_back(px[static_cast<std::size_t>(y) * paso + x]);
                  return r;
              }});
    t.emplace("image.size", DeVentana{[](const VistaGtk&, const Llamada& c) -> Resultado<Json> {
                  auto i = imagen(c);
                  if (!i) return fallo(i.error());
                  return Json{{"width", gdk_pixbuf_get_width((*i)->pixbuf)},
                              {"height", gdk_pixbuf_get_height((*i)->pixbuf)}};
              }});
    // {rid}: a tray icon goes with its handle; images and menus stay where they are in use.
    t.emplace("resources.close", DeVentana{[](const VistaGtk&, const Llamada& c) -> Resultado<Json> {
                  auto rid = arg::natural(c.args, c.comando, "rid");
                  if (!rid) return fallo(rid.error());
                  if (!c.anfitrion.paginas().cerrar(c.label, *rid))
                      return fallo(fmt::format("No hay ningún recurso con el número {}.", *rid));
                  return Json(nullptr);
              }});
}

}  // namespace vantorel::linux_backend
