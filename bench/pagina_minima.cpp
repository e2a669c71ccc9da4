// The memory floor for the launcher: one GTK window, as large as the main
// one, with one web view on the login page, and nothing else. Prints
// "cargada" when the page has finished loading.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

namespace {

void al_cambiar_carga(WebKitWebView*, WebKitLoadEvent evento, gpointer) {
    if (evento != WEBKIT_LOAD_FINISHED) return;
    std::puts("cargada");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    const char* direccion = argc > 1 ? argv[1] : "http://localhost:3211/login.html";

    GtkWidget* ventana = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(ventana), "Página mínima");
    gtk_window_set_default_size(GTK_WINDOW(ventana), 1200, 800);
    auto* vista = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_container_add(GTK_CONTAINER(ventana), GTK_WIDGET(vista));
    g_signal_connect(ventana, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    g_signal_connect(vista, "load-changed", G_CALLBACK(al_cambiar_carga), nullptr);

    webkit_web_view_load_uri(vista, direccion);
    gtk_widget_show_all(ventana);
    gtk_main();
    return 0;
}
