#include "platform/linux/plataforma_linux.hpp"

#include "config/config.hpp"
#include "platform/net/curl_updater.hpp"
#include "update/transporte.hpp"

namespace vantorel::linux_backend {

Plataforma crear_plataforma() {
    Plataforma p;
    p.shell = crear_shell();
    p.instancia = crear_instancia();
    // Also makes the whole process ignore SIGPIPE, so that writing to a child that has ended
    // returns an error.
    p.procesos = crear_procesos();
    p.forzar = crear_forzar();
    p.tcp = crear_tcp();
    p.carpetas = crear_carpetas();
    p.hilos = crear_hilos();
    p.atajos = crear_atajos();
    p.actualizador = crear_actualizador();
    return p;
}

std::shared_ptr<Updater> crear_actualizador() {
    auto c = update::config_del_programa();
    // Beside Vantorel.log; without a state folder it stays beside the package.
    if (auto estado = crear_carpetas()->local_app_data())
        c.log_dir = *estado / std::string(config::IDENTIFICADOR) / "logs";
    return net::make_curl_updater(std::move(c));
}

}  // namespace vantorel::linux_backend
