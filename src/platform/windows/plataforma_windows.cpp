/*
 * Gathers the Windows backend's facilities into one Plataforma, each built by its own factory
 * function.
 */
#include "platform/windows/plataforma_windows.hpp"

namespace vantorel::windows_backend {

Plataforma crear_plataforma() {
    Plataforma p;
    p.shell = crear_shell();
    // Claims nothing yet: the mutex, pipe and listening thread come with acquire.
    p.instancia = crear_instancia();
    p.procesos = crear_procesos();
    p.forzar = crear_forzar();
    p.tcp = crear_tcp();
    p.carpetas = crear_carpetas();
    p.hilos = crear_hilos();
    p.atajos = crear_atajos();
    p.actualizador = crear_actualizador();
    return p;
}

}  // namespace vantorel::windows_backend
