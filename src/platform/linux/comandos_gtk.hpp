#pragma once
// The pages' platform commands on the GTK shell: what they need from it, and
// the entry point the shell forwards to.
#include "platform/resultado.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::linux_backend {

class EstadoPaginas;

struct VistaGtk {
    std::string label;
    GtkWindow* ventana = nullptr;
    WebKitWebView* vista = nullptr;
};

class AnfitrionGtk {
public:
    virtual ~AnfitrionGtk() = default;
    // Runs `fn` on the UI thread and waits for its answer (directly when
    // already there).
    virtual Resultado<std::string> correr_en_ui(std::function<Resultado<std::string>()> fn) = 0;
    // UI thread only: the windows that exist now, in creation order.
    virtual std::vector<VistaGtk> vistas() = 0;
    virtual Resultado<std::filesystem::path> resource_dir() = 0;
    virtual bool en_hilo_ui() = 0;
    // Runs `fn` on the UI thread later, in order, without waiting; false when
    // the loop is over (and `fn` never runs).
    virtual bool encargar_en_ui(std::function<void()> fn) = 0;
    // What the pages made and keep here. UI thread only.
    virtual EstadoPaginas& paginas() = 0;
    // A channel the page of `label` opened and still has.
    virtual bool canal_abierto(const std::string& label, std::uint64_t canal) = 0;
    // Queues one message (JSON text) to that channel; an error when the window
    // or the channel is gone.
    virtual Resultado<void> enviar_a_canal(const std::string& label, std::uint64_t canal,
                                           const std::string& mensaje_json) = 0;
};

// The web engine's version, "major.minor.micro".
std::string version_motor_web();
// What app.bundle_type answers here: the launcher is installed from a Debian package.
inline constexpr const char* TIPO_PAQUETE = "deb";

// Nothing when the command is not one this backend does: the caller answers
// the generic "not available" error.
std::optional<Resultado<std::string>> comando_gtk(AnfitrionGtk& anfitrion, const std::string& label,
                                                  const std::string& comando, const std::string& args_json);
// The same, answered through `listo` exactly once; a command that waits on the
// user answers from the UI thread when the user does. False (and `listo` is
// not called) when the command is not one this backend does.
bool comando_gtk_diferido(AnfitrionGtk& anfitrion, const std::string& label, const std::string& comando,
                          const std::string& args_json, std::function<void(Resultado<std::string>)> listo);

}  // namespace vantorel::linux_backend
