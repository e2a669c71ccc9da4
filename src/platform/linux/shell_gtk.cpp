// GTK 3 + WebKitGTK shell: what the launcher sets on it, the engine's version
// and the tray. The loop is in hilo_ui_gtk.cpp, the windows in
// ventanas_gtk.cpp, the bridge's WebKit hooks in puente_webkit.cpp and the
// application's own scheme in esquema_propio_gtk.cpp.
#include "platform/linux/plataforma_linux.hpp"
#include "platform/linux/shell_gtk_interno.hpp"
#include "shell/registro.hpp"

#include <filesystem>

namespace vantorel::linux_backend {

void avisar(const std::string& mensaje) { registro::logger_de("plataforma_linux")->warn("{}", mensaje); }

void ShellLinux::set_window_event_handler(WindowEventHandler handler) {
    std::lock_guard l(m_);
    manejador_ = std::move(handler);
}

void ShellLinux::set_embedded_page(EmbeddedPage page) {
    std::lock_guard l(m_);
    pagina_ = std::move(page);
}

void ShellLinux::set_default_icon(Icon icon) {
    bool activa;
    {
        std::lock_guard l(m_);
        icono_ = std::move(icon);
        activa = ejecutor_.activo();
    }
    if (activa) run_on_ui([this] { aplicar_icono(); });
}

std::optional<Icon> ShellLinux::default_icon() {
    std::lock_guard l(m_);
    return icono_;
}

Resultado<std::filesystem::path> ShellLinux::resource_dir() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return fallo(fmt::format("no se pudo ubicar el ejecutable: {}", ec.message()));
    return exe.parent_path();
}

Resultado<std::string> ShellLinux::engine_version() {
    return fmt::format("{}.{}.{}", webkit_get_major_version(), webkit_get_minor_version(), webkit_get_micro_version());
}

Resultado<void> ShellLinux::create_tray(const Icon& icon, const std::vector<TrayMenuItem>& items,
                                        MenuHandler on_menu) {
    return en_ui<void>([this, icon, items, on_menu]() -> Resultado<void> {
        bandeja_.reset();  // one icon at most
        auto b = Bandeja::crear(icon, items, on_menu);
        if (!b) return fallo(b.error());
        bandeja_ = std::move(*b);
        return {};
    });
}

std::shared_ptr<Shell> crear_shell() {
    auto shell = std::make_shared<ShellLinux>();
    shell->iniciar_puente();
    return shell;
}

}  // namespace vantorel::linux_backend
