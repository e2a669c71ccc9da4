// The pages' images decoded by GdkPixbuf: PNG, JPEG, ICO… to 8-bit RGBA.
#include "platform/linux/paginas_gtk.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

namespace vantorel::linux_backend {
namespace {

void al_conocer_tamano(GdkPixbufLoader* cargador, int ancho, int alto, gpointer demasiado) {
    if (ancho <= static_cast<int>(MAXIMO_LADO_IMAGEN) && alto <= static_cast<int>(MAXIMO_LADO_IMAGEN)) return;
    *static_cast<bool*>(demasiado) = true;
    gdk_pixbuf_loader_set_size(cargador, 1, 1);  // never holds the whole of it
}

}  // namespace

Resultado<Imagen> NativosGtk::decode_image(const std::vector<std::uint8_t>& datos) {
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
    if (demasiado) return fallo(imagen_demasiado_grande());
    if (!p) return fallo(imagen_ilegible(motivo));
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

}  // namespace vantorel::linux_backend
