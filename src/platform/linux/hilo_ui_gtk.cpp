// The GTK shell's UI thread: the loop, the work queued to it from any thread,
// the end of the loop and the requests to end the program.
#include "platform/linux/entrega_hilos.hpp"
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

struct Despacho {
    std::weak_ptr<ShellLinux> shell;
    std::shared_ptr<Encargo> encargo;
};

}  // namespace

Resultado<int> ShellLinux::run(SetupHook setup) {
    {
        std::lock_guard l(m_);
        if (fase_ != Fase::Nueva) return fallo("el bucle de la interfaz ya se ejecutó una vez");
        fase_ = Fase::Activa;
        hilo_ui_ = std::this_thread::get_id();
    }
    if (!g_get_prgname()) g_set_prgname(nombre_del_ejecutable().c_str());
    if (!gtk_init_check(nullptr, nullptr)) {
        terminar();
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
        terminar();
        return fallo(preparado.error());
    }

    gtk_main();
    cerrar_todo();
    terminar();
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
    auto e = std::make_shared<Encargo>();
    e->correr = [this] {
        saliendo_ = true;
        cerrar_todo();
        if (gtk_main_level() > 0) gtk_main_quit();
    };
    encolar(std::move(e), true);
}

void ShellLinux::run_on_ui(std::function<void()> fn) {
    auto e = std::make_shared<Encargo>();
    e->correr = std::move(fn);
    encolar(std::move(e), true);
}

bool ShellLinux::encargar_en_ui(std::function<void()> fn) {
    auto e = std::make_shared<Encargo>();
    e->correr = std::move(fn);
    return encolar(std::move(e), false);
}

Resultado<std::string> ShellLinux::correr_en_ui(std::function<Resultado<std::string>()> fn) {
    return en_ui<std::string>(std::move(fn));
}

bool ShellLinux::en_hilo_ui() {
    std::lock_guard l(m_);
    return fase_ == Fase::Activa && std::this_thread::get_id() == hilo_ui_;
}

std::optional<std::string> ShellLinux::fuera_de_servicio() {
    std::lock_guard l(m_);
    if (fase_ == Fase::Activa) return std::nullopt;
    return std::string(fase_ == Fase::Nueva ? SIN_ARRANCAR : TERMINADA);
}

gboolean ShellLinux::despachar(gpointer datos) {
    auto* d = static_cast<Despacho*>(datos);
    marcar_recibo(d);
    if (auto shell = d->shell.lock()) shell->tomar(d->encargo);
    return G_SOURCE_REMOVE;
}

bool ShellLinux::encolar(std::shared_ptr<Encargo> e, bool aun_sin_arrancar) {
    {
        std::lock_guard l(m_);
        if (fase_ == Fase::Terminada || (fase_ == Fase::Nueva && !aun_sin_arrancar)) return false;
        pendientes_.insert(e);
    }
    auto* d = new Despacho{weak_from_this(), std::move(e)};
    marcar_envio(d);
    g_idle_add_full(G_PRIORITY_DEFAULT, &ShellLinux::despachar, d, [](gpointer d) {
        marcar_recibo(d);
        delete static_cast<Despacho*>(d);
    });
    return true;
}

void ShellLinux::tomar(const std::shared_ptr<Encargo>& e) {
    {
        std::lock_guard l(m_);
        if (pendientes_.erase(e) == 0) return;
    }
    if (saliendo_) {
        if (e->cancelar) e->cancelar();
    } else if (e->correr) {
        e->correr();
    }
}

// The loop is over: every pending wait gets its answer.
void ShellLinux::terminar() {
    std::set<std::shared_ptr<Encargo>> resto;
    {
        std::lock_guard l(m_);
        fase_ = Fase::Terminada;
        resto.swap(pendientes_);
    }
    for (auto& e : resto)
        if (e->cancelar) e->cancelar();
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
