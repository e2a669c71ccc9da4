// Forced kill on Windows: the system's taskkill on the process and all of its
// descendants, hidden, its output thrown away, and its exit code as the
// answer (0 when it killed something).
#include "platform/windows/plataforma_windows.hpp"
#include "shell/texto.hpp"

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::windows_backend {
namespace {

class ManijaNul {
public:
    ManijaNul() {
        SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
        h_ = ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING,
                           0, nullptr);
    }
    ~ManijaNul() {
        if (h_ != INVALID_HANDLE_VALUE) ::CloseHandle(h_);
    }
    HANDLE get() const { return h_; }

private:
    HANDLE h_;
};

// The one in the system folder, never a file of that name elsewhere in the search path.
Resultado<std::wstring> ruta_taskkill() {
    std::wstring carpeta(MAX_PATH, L'\0');
    UINT n = ::GetSystemDirectoryW(carpeta.data(), static_cast<UINT>(carpeta.size()));
    if (n > carpeta.size()) {
        carpeta.resize(n);
        n = ::GetSystemDirectoryW(carpeta.data(), n);
    }
    if (n == 0) return fallo(error_sistema(::GetLastError()));
    carpeta.resize(n);
    return carpeta + L"\\taskkill.exe";
}

class ForzarWindows : public ForceKill {
public:
    explicit ForzarWindows(std::optional<std::wstring> programa) : programa_(std::move(programa)) {}
    Resultado<int> kill_tree(std::uint32_t pid) override {
        auto programa = programa_ ? Resultado<std::wstring>(*programa_) : ruta_taskkill();
        if (!programa) return fallo(programa.error());
        std::wstring linea = L"taskkill /PID " + std::to_wstring(pid) + L" /T /F";

        ManijaNul nul;
        if (nul.get() == INVALID_HANDLE_VALUE) return fallo(error_sistema(::GetLastError()));
        auto creado = crear_proceso_aislado(ProcesoAislado{*programa, linea, nul.get(), nul.get(), nul.get()});
        if (!creado) return fallo(creado.error());
        PROCESS_INFORMATION pi = *creado;
        ::CloseHandle(pi.hThread);
        ::WaitForSingleObject(pi.hProcess, INFINITE);
        DWORD codigo = 1;
        bool leido = ::GetExitCodeProcess(pi.hProcess, &codigo);
        DWORD e = ::GetLastError();
        ::CloseHandle(pi.hProcess);
        if (!leido) return fallo(error_sistema(e));
        return static_cast<int>(codigo);
    }

private:
    std::optional<std::wstring> programa_;
};

}  // namespace

std::shared_ptr<ForceKill> crear_forzar() { return std::make_shared<ForzarWindows>(std::nullopt); }

std::shared_ptr<ForceKill> crear_forzar_con(const std::string& programa) {
    return std::make_shared<ForzarWindows>(texto::ruta_de_utf8(programa).wstring());
}

}  // namespace vantorel::windows_backend
