#pragma once
// Whether a Windows process is still there, by its pid.
#include <windows.h>

namespace vantorel::prueba {

inline bool sigue_vivo(DWORD pid) {
    HANDLE h = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!h) return false;
    DWORD codigo = 0;
    bool vivo = ::GetExitCodeProcess(h, &codigo) && codigo == STILL_ACTIVE;
    ::CloseHandle(h);
    return vivo;
}

// Waits up to 20 s for the process to end; true when it did (or was already gone).
inline bool termina_pronto(DWORD pid) {
    HANDLE h = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!h) return true;
    bool fin = ::WaitForSingleObject(h, 20000) == WAIT_OBJECT_0;
    ::CloseHandle(h);
    return fin;
}

}  // namespace vantorel::prueba
