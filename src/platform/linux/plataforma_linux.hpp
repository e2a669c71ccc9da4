#pragma once
// The Linux backend: GTK 3 + WebKitGTK windows, tray, POSIX processes and
// sockets, abstract-socket single instance, XDG folders, libcurl updater.
#include "platform/plataforma.hpp"

#include <memory>

namespace vantorel::linux_backend {

Plataforma crear_plataforma();

std::shared_ptr<Shell> crear_shell();
std::shared_ptr<SingleInstance> crear_instancia();
std::shared_ptr<KnownFolders> crear_carpetas();
std::shared_ptr<Threads> crear_hilos();
std::shared_ptr<ChildProcesses> crear_procesos();
std::shared_ptr<ForceKill> crear_forzar();
std::shared_ptr<LoopbackTcp> crear_tcp();
std::shared_ptr<GlobalShortcuts> crear_atajos();
// From the compiled configuration; once the installer starts it flushes the
// log and ends the process with status 0.
std::shared_ptr<Updater> crear_actualizador();

}  // namespace vantorel::linux_backend
