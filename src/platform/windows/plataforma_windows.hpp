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

// One argument appended to a command line, quoted so that the C runtime's
// parser gives it back unchanged.
void citar_argumento(std::wstring& linea, const std::wstring& arg);

// A program started without a console window, its three standard handles
// given and no other handle of this process inherited. `entorno` (UTF-16,
// with CREATE_UNICODE_ENVIRONMENT among `banderas`) and `carpeta` may be null.
struct ProcesoAislado {
    std::wstring programa;
    std::wstring linea;
    void* entrada = nullptr;
    void* salida = nullptr;
    void* errores = nullptr;
    unsigned long banderas = 0;
    const wchar_t* entorno = nullptr;
    const wchar_t* carpeta = nullptr;
};
// The process and thread handles are the caller's to close.
Resultado<struct _PROCESS_INFORMATION> crear_proceso_aislado(const ProcesoAislado& p);

// The system's text for an error code (GetLastError, WSAGetLastError), in UTF-8.
std::string error_sistema(unsigned long codigo);

}  // namespace vantorel::windows_backend
