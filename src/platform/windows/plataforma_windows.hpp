#pragma once
// The Windows backend's facilities (Win32, Winsock), one file each.
#include "platform/atajos.hpp"
#include "platform/carpetas.hpp"
#include "platform/instancia.hpp"
#include "platform/procesos.hpp"
#include "platform/tcp.hpp"

#include <memory>
#include <string>

namespace vantorel::windows_backend {

std::shared_ptr<KnownFolders> crear_carpetas();
std::shared_ptr<LoopbackTcp> crear_tcp();
std::shared_ptr<ChildProcesses> crear_procesos();
std::shared_ptr<GlobalShortcuts> crear_atajos();
// The second start's callback comes on the thread that acquired, through its
// message loop.
std::shared_ptr<SingleInstance> crear_instancia();

// The system's text for an error code (GetLastError, WSAGetLastError), in UTF-8.
std::string error_sistema(unsigned long codigo);

}  // namespace vantorel::windows_backend
