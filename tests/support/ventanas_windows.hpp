#pragma once
// Finding top-level windows in the Windows tests, by what a test asks of each
// window and its process.
#include <windows.h>

#include <functional>

namespace vantorel::prueba {

// The first top-level window that `cumple` takes, given its process; nullptr when none does.
inline HWND ventana_que(const std::function<bool(HWND, DWORD)>& cumple) {
    struct Busqueda {
        const std::function<bool(HWND, DWORD)>& cumple;
        HWND hallada = nullptr;
    } b{cumple};
    ::EnumWindows(
        [](HWND h, LPARAM p) -> BOOL {
            auto* b = reinterpret_cast<Busqueda*>(p);
            DWORD pid = 0;
            ::GetWindowThreadProcessId(h, &pid);
            if (b->cumple(h, pid)) b->hallada = h;
            return b->hallada == nullptr;
        },
        reinterpret_cast<LPARAM>(&b));
    return b.hallada;
}

}  // namespace vantorel::prueba
