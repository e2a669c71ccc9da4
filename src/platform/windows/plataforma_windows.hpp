#pragma once
// The Windows backend's facilities (Win32, Winsock), one file each.
#include "platform/carpetas.hpp"
#include "platform/procesos.hpp"
#include "platform/tcp.hpp"

#include <memory>
#include <string>

namespace vantorel::windows_backend {

std::shared_ptr<KnownFolders> crear_carpetas();
std::shared_ptr<LoopbackTcp> crear_tcp();
std::shared_ptr<ChildProcesses> crear_procesos();
std::shared_ptr<ForceKill> crear_forzar();
// The same with another program in taskkill's place, given the same arguments.
std::shared_ptr<ForceKill> crear_forzar_con(const std::string& programa);

// The system's text for an error code (GetLastError, WSAGetLastError), in UTF-8.
std::string error_sistema(unsigned long codigo);

}  // namespace vantorel::windows_backend
