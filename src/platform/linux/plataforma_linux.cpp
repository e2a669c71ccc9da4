/*
 * Gathers the backend's services into one Plataforma and sets up the libcurl updater from the
 * compiled configuration values.
 */
#include "platform/linux/plataforma_linux.hpp"

#include "config/config.hpp"
#include "platform/net/curl_updater.hpp"
#include "shell/registro.hpp"

#include <cstdio>

#include <unistd.h>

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
    net::UpdaterConfig c;
    c.endpoint = std::string(config::endpoint_actualizaciones());
    c.public_key_base64 = std::string(config::clave_publica_actualizaciones());
    c.extra_ca_file = std::string(config::archivo_ca_actualizaciones());
    c.running_version = std::string(config::VERSION);
    c.install_mode = std::string(config::MODO_INSTALACION);
    // Beside Vantorel.log; without a state folder it stays beside the package.
    if (auto estado = crear_carpetas()->local_app_data())
        c.log_dir = *estado / std::string(config::IDENTIFICADOR) / "logs";
    // _exit runs no atexit handlers or static destructors and flushes no stdio buffers, so the log
    // and then all open C output streams are flushed by hand first.
    c.end_process = [](int status) {
        registro::vaciar();
        std::fflush(nullptr);
        ::_exit(status);
    };
    return net::make_curl_updater(std::move(c));
}

}  // namespace vantorel::linux_backend
