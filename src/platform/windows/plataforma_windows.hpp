#pragma once
// The Windows backend's facilities (Win32, Winsock), one file each.
#include "platform/plataforma.hpp"

#include <memory>
#include <string>
#include <string_view>

namespace vantorel::windows_backend {

// The whole platform, as the program runs on it.
Plataforma crear_plataforma();

std::shared_ptr<Shell> crear_shell();
std::shared_ptr<Threads> crear_hilos();
std::shared_ptr<KnownFolders> crear_carpetas();
std::shared_ptr<LoopbackTcp> crear_tcp();
std::shared_ptr<ChildProcesses> crear_procesos();
std::shared_ptr<GlobalShortcuts> crear_atajos();
// The second start's callback comes on the thread that acquired, through its
// message loop.
std::shared_ptr<SingleInstance> crear_instancia();
std::shared_ptr<Updater> crear_actualizador();

std::wstring ancho(std::string_view utf8);
std::string utf8(std::wstring_view texto);
std::shared_ptr<ForceKill> crear_forzar();
// The same with another program in taskkill's place, given the same arguments.
std::shared_ptr<ForceKill> crear_forzar_con(const std::string& programa);

// The system's text for an error code (GetLastError, WSAGetLastError), in UTF-8.
std::string error_sistema(unsigned long codigo);

}  // namespace vantorel::windows_backend
