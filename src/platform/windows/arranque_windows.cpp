// Starting a program with its standard streams given and nothing else of
// this process inherited: what the services and taskkill are started with.
#include "platform/windows/plataforma_windows.hpp"

#include <windows.h>

#include <memory>
#include <type_traits>
#include <vector>

namespace vantorel::windows_backend {

void citar_argumento(std::wstring& linea, const std::wstring& arg) {
    if (!linea.empty()) linea += L' ';
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        linea += arg;
        return;
    }
    linea += L'"';
    for (auto it = arg.begin();; ++it) {
        std::size_t barras = 0;
        while (it != arg.end() && *it == L'\\') ++it, ++barras;
        if (it == arg.end()) {
            linea.append(barras * 2, L'\\');
            break;
        }
        if (*it == L'"') linea.append(barras * 2 + 1, L'\\');
        else linea.append(barras, L'\\');
        linea += *it;
    }
    linea += L'"';
}

Resultado<PROCESS_INFORMATION> crear_proceso_aislado(const ProcesoAislado& p) {
    // Only the standard handles are handed over: nothing else of the
    // launcher's (a service's pipe end being set up meanwhile) leaks into it.
    std::vector<HANDLE> heredadas{p.entrada};
    for (HANDLE h : {p.salida, p.errores})
        if (h != heredadas.front()) heredadas.push_back(h);
    SIZE_T largo = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &largo);
    std::vector<unsigned char> lista(largo);
    auto* atributos = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(lista.data());
    if (!::InitializeProcThreadAttributeList(atributos, 1, 0, &largo)) return fallo(error_sistema(::GetLastError()));
    std::unique_ptr<std::remove_pointer_t<LPPROC_THREAD_ATTRIBUTE_LIST>, void (*)(LPPROC_THREAD_ATTRIBUTE_LIST)>
        borrar_lista(atributos, ::DeleteProcThreadAttributeList);
    if (!::UpdateProcThreadAttribute(atributos, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, heredadas.data(),
                                     heredadas.size() * sizeof(HANDLE), nullptr, nullptr))
        return fallo(error_sistema(::GetLastError()));

    STARTUPINFOEXW inicio{};
    inicio.StartupInfo.cb = sizeof inicio;
    inicio.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    inicio.StartupInfo.hStdInput = p.entrada;
    inicio.StartupInfo.hStdOutput = p.salida;
    inicio.StartupInfo.hStdError = p.errores;
    inicio.lpAttributeList = atributos;
    PROCESS_INFORMATION pi{};
    std::wstring linea = p.linea;
    // No console window flashes up over the desktop while it runs.
    if (!::CreateProcessW(p.programa.c_str(), linea.data(), nullptr, nullptr, TRUE,
                          CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT | p.banderas,
                          const_cast<wchar_t*>(p.entorno), p.carpeta, &inicio.StartupInfo, &pi))
        return fallo(error_sistema(::GetLastError()));
    return pi;
}

}  // namespace vantorel::windows_backend
