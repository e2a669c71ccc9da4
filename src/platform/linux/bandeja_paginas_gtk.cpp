// Tray icons a page adds beside the launcher's own, on the same backend: the
// core keeps the record and reads the commands, this file puts the icon on
// the panel (bandeja_gtk.cpp) with its menu drawn from the core's model.
#include "platform/linux/bandeja_gtk.hpp"
#include "platform/linux/paginas_gtk.hpp"

namespace vantorel::linux_backend {
namespace {

class BandejaDePagina final : public PageTrayIcon {
public:
    BandejaDePagina(std::unique_ptr<Bandeja> b, std::weak_ptr<NativosGtk> n)
        : bandeja_(std::move(b)), nativos_(std::move(n)) {}

    Resultado<void> set_icon(const Imagen& icono) override {
        GdkPixbuf* p = pixbuf_de(icono);
        if (!p) return fallo("el ícono de la bandeja no mide lo que declara");
        auto r = bandeja_->poner_icono(p);
        g_object_unref(p);
        return r;
    }
    // A menu of the icon's page: it acts on that page's window.
    void set_menu(std::shared_ptr<NodoMenu> menu) override {
        auto n = nativos_.lock();
        bandeja_->poner_menu(menu && n ? n->menu_en_vista(menu, menu->dueno) : nullptr);
    }
    Resultado<void> set_tooltip(const std::optional<std::string>& texto) override {
        return bandeja_->poner_ayuda(texto ? texto->c_str() : nullptr);
    }
    void set_title(const std::optional<std::string>& texto) override {
        bandeja_->poner_titulo(texto ? texto->c_str() : nullptr);
    }
    void set_visible(bool visible) override { bandeja_->poner_visible(visible); }
    Resultado<void> set_menu_on_left_click(bool si) override { return bandeja_->menu_con_clic_izquierdo(si); }
    Resultado<void> set_temp_dir(const std::string& ruta) override { return bandeja_->poner_carpeta(ruta); }

private:
    std::unique_ptr<Bandeja> bandeja_;
    std::weak_ptr<NativosGtk> nativos_;
};

}  // namespace

Resultado<std::unique_ptr<PageTrayIcon>> NativosGtk::create_tray_icon(const std::string& nombre, const Imagen& icono,
                                                                       TrayClick al_clic) {
    GdkPixbuf* p = pixbuf_de(icono);
    if (!p) return fallo("el ícono de la bandeja no mide lo que declara");
    auto hecha = Bandeja::crear_con(nombre, p, std::move(al_clic));
    g_object_unref(p);
    if (!hecha) return fallo(hecha.error());
    return std::unique_ptr<PageTrayIcon>(std::make_unique<BandejaDePagina>(std::move(*hecha), weak_from_this()));
}

}  // namespace vantorel::linux_backend
