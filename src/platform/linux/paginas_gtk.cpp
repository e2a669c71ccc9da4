/*
 * Tears down what pages hold in the launcher, for one window label or for all of them at once.
 * Both paths keep the same order: events, menu bars, pop-ups, then the resource table.
 */
#include "platform/linux/paginas_gtk.hpp"

#include "platform/linux/comandos_gtk.hpp"

namespace vantorel::linux_backend {

EstadoPaginas::EstadoPaginas(AnfitrionGtk& a, TablaRecursos& tabla, BusEventos& bus)
    : anfitrion(a), recursos(tabla), eventos(bus) {}

EstadoPaginas::~EstadoPaginas() { vaciar(); }

void EstadoPaginas::olvidar(const std::string& label) {
    eventos.olvidar(label);
    quitar_barra(*this, label);
    std::vector<GtkWidget*> emergentes;
    // Destroying a menu drops its entry from vistas, so the widgets are gathered first and
    // destroyed outside this loop.
    for (const auto& v : vistas)
        if (v.emergente && v.label == label) emergentes.push_back(v.contenedor);
    for (GtkWidget* w : emergentes) gtk_widget_destroy(w);
    recursos.olvidar(label);
}

void EstadoPaginas::vaciar() {
    eventos.vaciar();
    std::vector<std::string> con_barra;
    for (const auto& [label, menu] : menus_de_ventana) con_barra.push_back(label);
    for (const auto& label : con_barra) quitar_barra(*this, label);
    std::vector<GtkWidget*> resto;
    for (const auto& v : vistas)
        if (v.emergente) resto.push_back(v.contenedor);
    for (GtkWidget* w : resto) gtk_widget_destroy(w);
    recursos.vaciar();
}

}  // namespace vantorel::linux_backend
