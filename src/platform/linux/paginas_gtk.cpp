#include "platform/linux/paginas_gtk.hpp"

namespace vantorel::linux_backend {

void NativosGtk::olvidar(const std::string& label) {
    quitar_barra(label);
    std::vector<GtkWidget*> emergentes;
    for (const auto& v : vistas_)
        if (v.emergente && v.label == label) emergentes.push_back(v.contenedor);
    for (GtkWidget* w : emergentes) gtk_widget_destroy(w);
}

void NativosGtk::vaciar() {
    std::vector<std::string> con_barra;
    for (const auto& v : vistas_)
        if (GTK_IS_MENU_BAR(v.contenedor)) con_barra.push_back(v.label);
    for (const auto& label : con_barra) quitar_barra(label);
    std::vector<GtkWidget*> resto;
    for (const auto& v : vistas_)
        if (v.emergente) resto.push_back(v.contenedor);
    for (GtkWidget* w : resto) gtk_widget_destroy(w);
}

}  // namespace vantorel::linux_backend
