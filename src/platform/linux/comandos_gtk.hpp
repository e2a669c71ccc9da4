#pragma once
// The pages' platform commands on the GTK shell: what they need from it, and
// the entry point the shell forwards to.
#include "platform/resultado.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::linux_backend {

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
};

// Nothing when the command is not one this backend does: the caller answers
// the generic "not available" error.
std::optional<Resultado<std::string>> comando_gtk(AnfitrionGtk& anfitrion, const std::string& label,
                                                  const std::string& comando, const std::string& args_json);

}  // namespace vantorel::linux_backend
