// The GTK shell's UI thread: the loop, the work queued to it from any thread,
// the end of the loop and the requests to end the program.
#include "platform/linux/shell_gtk_interno.hpp"

#include <glib-unix.h>

#include <exception>
#include <filesystem>
#include <signal.h>

namespace vantorel::linux_backend {
namespace {

std::string nombre_del_ejecutable() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("vantorel") : exe.filename().string();
}

// The requests to end the program that the launcher turns into a quit: a
// session logout (SIGHUP, then SIGTERM), `kill`, Ctrl+C in a terminal.
struct SenalCierre {
    int numero;
    const char* nombre;
};
constexpr SenalCierre SENALES_CIERRE[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};

struct AvisoSenal {
    std::weak_ptr<ShellLinux> shell;
    const char* nombre;
};

}  // namespace

Resultado<int> ShellLinux::run(SetupHook setup) {
    if (!ejecutor_.arrancar()) return fallo("el bucle de la interfaz ya se ejecutó una vez");
    if (!g_get_prgname()) g_set_prgname(nombre_del_ejecutable().c_str());
    if (!gtk_init_check(nullptr, nullptr)) {
        ejecutor_.terminar();
        return fallo("no se pudo abrir la pantalla: GTK no encontró un servidor gráfico (revisá DISPLAY)");
    }
    aplicar_icono();

    Resultado<void> preparado;
    try {
        if (setup) preparado = setup();
    } catch (const std::exception& e) {
        preparado = fallo(e.what());
    }
    if (!preparado) {
        cerrar_todo();
        ejecutor_.terminar();
        return fallo(preparado.error());
    }

    gtk_main();
    cerrar_todo();
    ejecutor_.terminar();
    std::lock_guard l(m_);
    return estado_salida_.value_or(0);
}

void ShellLinux::exit(int status) {
    {
        std::lock_guard l(m_);
        if (!estado_salida_) estado_salida_ = status;
    }
    // Always through the queue, even on the UI thread: the caller may be
    // a handler of the very window about to be destroyed.
    ejecutor_.encolar(
        [this] {
            ejecutor_.marcar_saliendo();
            cerrar_todo();
            if (gtk_main_level() > 0) gtk_main_quit();
        },
        nullptr, true);
}

void ShellLinux::run_on_ui(std::function<void()> fn) { ejecutor_.encolar(std::move(fn), nullptr, true); }

bool ShellLinux::encargar_en_ui(std::function<void()> fn) { return ejecutor_.encolar(std::move(fn), nullptr, false); }

Resultado<std::string> ShellLinux::correr_en_ui(std::function<Resultado<std::string>()> fn) {
    return en_ui<std::string>(std::move(fn));
}

bool ShellLinux::en_hilo_ui() { return ejecutor_.en_hilo_ui(); }

std::optional<std::string> ShellLinux::fuera_de_servicio() { return ejecutor_.fuera_de_servicio(); }

// One idle call per batch of queued work. The weak reference lets a wake-up
// outlive the shell.
void ShellLinux::despertar() {
    g_idle_add_full(G_PRIORITY_DEFAULT, &ShellLinux::despachar, new std::weak_ptr<ShellLinux>(weak_from_this()),
                    [](gpointer d) { delete static_cast<std::weak_ptr<ShellLinux>*>(d); });
}

gboolean ShellLinux::despachar(gpointer datos) {
    if (auto shell = static_cast<std::weak_ptr<ShellLinux>*>(datos)->lock()) shell->ejecutor_.vaciar();
    return G_SOURCE_REMOVE;
}

// --- requests to end the program -----------------------------------------

void ShellLinux::set_termination_handler(TerminationHandler handler) {
    bool instalar;
    {
        std::lock_guard l(m_);
        manejador_cierre_ = std::move(handler);
        instalar = !senales_atrapadas_;
        senales_atrapadas_ = true;
    }
    if (!instalar) return;
    // GLib takes the signal and hands it to the default context, the one
    // gtk_main runs: the handler is called there, between events, and a
    // signal that comes before the loop waits for it.
    for (const auto& s : SENALES_CIERRE)
        g_unix_signal_add_full(G_PRIORITY_HIGH, s.numero, &ShellLinux::al_recibir_senal,
                               new AvisoSenal{weak_from_this(), s.nombre},
                               [](gpointer d) { delete static_cast<AvisoSenal*>(d); });
}

gboolean ShellLinux::al_recibir_senal(gpointer datos) {
    auto* a = static_cast<AvisoSenal*>(datos);
    if (auto shell = a->shell.lock()) {
        TerminationHandler h;
        {
            std::lock_guard l(shell->m_);
            h = shell->manejador_cierre_;
        }
        if (h) h(a->nombre);
    }
    return G_SOURCE_CONTINUE;  // a second signal is heard too
}

}  // namespace vantorel::linux_backend
