// The NSIS installer of an update: written into a folder of the user's own,
// started through the shell detached from the launcher, which then ends.
#include "platform/windows/actualizador_windows.hpp"
#include "platform/windows/plataforma_windows.hpp"
#include "shell/texto.hpp"

#include <windows.h>
#include <objbase.h>
#include <sddl.h>
#include <shellapi.h>

#include <fmt/format.h>

#include <cstring>
#include <random>

namespace vantorel::windows_backend {
namespace {

std::string motivo(DWORD e) {
    switch (e) {
        case ERROR_ACCESS_DENIED:
        case ERROR_PRIVILEGE_NOT_HELD:
            return "sin permiso de escritura";
        case ERROR_WRITE_PROTECT:
            return "sistema de archivos de solo lectura";
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return "no queda espacio";
        case ERROR_PATH_NOT_FOUND:
        case ERROR_FILE_NOT_FOUND:
        case ERROR_DIRECTORY:
            return "la carpeta no existe";
        default:
            return error_sistema(e);
    }
}

std::string entre_parentesis(DWORD e) { return " (" + error_sistema(e) + ")"; }

std::wstring nombre_al_azar(const wchar_t* prefijo) {
    std::random_device azar;
    auto sufijo = fmt::format("{:08x}{:08x}", azar(), azar());
    return prefijo + std::wstring(sufijo.begin(), sufijo.end());
}

Resultado<std::filesystem::path> carpeta_del_programa() {
    std::wstring ruta(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = ::GetModuleFileNameW(nullptr, ruta.data(), static_cast<DWORD>(ruta.size()));
        if (n == 0) return fallo("no se pudo averiguar la carpeta del programa" + entre_parentesis(::GetLastError()));
        if (n < ruta.size()) {
            ruta.resize(n);
            return std::filesystem::path(ruta).parent_path();
        }
        ruta.resize(ruta.size() * 2);
    }
}

Resultado<std::filesystem::path> carpeta_temporal() {
    wchar_t ruta[MAX_PATH + 1];
    DWORD n = ::GetTempPathW(MAX_PATH + 1, ruta);
    if (n == 0 || n > MAX_PATH) return fallo("no se encontró la carpeta temporal" + entre_parentesis(::GetLastError()));
    return std::filesystem::path(std::wstring(ruta, n));
}

// A protected DACL that lets in only the user running this process.
class SoloEsteUsuario {
public:
    SoloEsteUsuario() {
        HANDLE token = nullptr;
        if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return;
        DWORD n = 0;
        ::GetTokenInformation(token, TokenUser, nullptr, 0, &n);
        std::vector<std::uint8_t> datos(n);
        wchar_t* sid = nullptr;
        if (n && ::GetTokenInformation(token, TokenUser, datos.data(), n, &n) &&
            ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(datos.data())->User.Sid, &sid)) {
            std::wstring sddl = L"D:P(A;OICI;FA;;;" + std::wstring(sid) + L")";
            ::LocalFree(sid);
            ::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor_,
                                                                   nullptr);
        }
        ::CloseHandle(token);
    }
    ~SoloEsteUsuario() {
        if (descriptor_) ::LocalFree(descriptor_);
    }
    SECURITY_ATTRIBUTES* atributos() {
        if (!descriptor_) return nullptr;
        atributos_.nLength = sizeof atributos_;
        atributos_.lpSecurityDescriptor = descriptor_;
        atributos_.bInheritHandle = FALSE;
        return &atributos_;
    }

private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
    SECURITY_ATTRIBUTES atributos_{};
};

// Removes what this attempt created.
struct Limpieza {
    std::filesystem::path carpeta;
    bool conservar = false;
    ~Limpieza() {
        if (conservar || carpeta.empty()) return;
        std::error_code ec;
        std::filesystem::remove_all(carpeta, ec);
    }
};

bool escribir_todo(HANDLE h, const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        DWORD trozo = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
        DWORD escritos = 0;
        if (!::WriteFile(h, p, trozo, &escritos, nullptr) || escritos == 0) return false;
        p += escritos;
        n -= escritos;
    }
    return true;
}

}  // namespace

bool es_programa_windows(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() < 0x40 || bytes[0] != 'M' || bytes[1] != 'Z') return false;
    std::uint32_t pe = 0;
    for (int i = 3; i >= 0; --i) pe = (pe << 8) | bytes[0x3C + i];
    return pe <= bytes.size() - 4 && std::memcmp(bytes.data() + pe, "PE\0\0", 4) == 0;
}

// Passive: the installer shows its progress and asks nothing (/P). With a
// restart it waits for this process to end before replacing its files and
// then starts the installed launcher (/R, /ESPERAR=pid). /D, NSIS's own
// destination, goes last and unquoted, as NSIS reads it.
Resultado<std::wstring> argumentos_instalador(const std::string& mode, const std::filesystem::path& install_dir,
                                              bool restart, unsigned long pid) {
    if (mode != "passive") return fallo("modo de instalación no soportado: " + mode);
    std::wstring args = L"/P";
    if (restart) args += L" /R /ESPERAR=" + std::to_wstring(pid);
    args += L" /D=" + install_dir.wstring();
    return args;
}

Resultado<void> iniciar_instalador(const std::vector<std::uint8_t>& bytes, const std::string& mode,
                                   std::filesystem::path install_dir, std::filesystem::path temp_root, bool restart) {
    if (install_dir.empty()) {
        auto carpeta = carpeta_del_programa();
        if (!carpeta) return fallo("no se pudo averiguar la carpeta de instalación");
        install_dir = std::move(*carpeta);
    }
    install_dir = install_dir.lexically_normal();
    if (install_dir.has_relative_path() && !install_dir.has_filename()) install_dir = install_dir.parent_path();
    auto args = argumentos_instalador(mode, install_dir, restart, ::GetCurrentProcessId());
    if (!args) return fallo(args.error());
    if (temp_root.empty()) {
        auto t = carpeta_temporal();
        if (!t) return fallo(t.error());
        temp_root = std::move(*t);
    }

    // A new folder that only this user can open: nobody else can swap the
    // program before it runs.
    SoloEsteUsuario acceso;
    if (!acceso.atributos())
        return fallo("no se pudo preparar el permiso de la carpeta del instalador" +
                     entre_parentesis(::GetLastError()));
    Limpieza limpieza;
    DWORD error = 0;
    for (int intento = 0; intento < 8; ++intento) {
        auto carpeta = temp_root / nombre_al_azar(L"vantorel-actualizacion-");
        if (::CreateDirectoryW(carpeta.c_str(), acceso.atributos())) {
            limpieza.carpeta = carpeta;
            break;
        }
        error = ::GetLastError();
        if (error != ERROR_ALREADY_EXISTS) break;
    }
    if (limpieza.carpeta.empty())
        return fallo("no se pudo crear la carpeta temporal del instalador" + entre_parentesis(error));

    auto programa = limpieza.carpeta / L"Vantorel-instalador.exe";
    HANDLE h = ::CreateFileW(programa.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return fallo("no se pudo crear el archivo del instalador" + entre_parentesis(::GetLastError()));
    bool escrito = escribir_todo(h, bytes.data(), bytes.size());
    error = ::GetLastError();
    if (!::CloseHandle(h) && escrito) {
        escrito = false;
        error = ::GetLastError();
    }
    if (!escrito) return fallo("no se pudo escribir el instalador" + entre_parentesis(error));

    // The shell starts it as Explorer would (elevation included, when its
    // manifest asks for it), on its own: it outlives the launcher.
    HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    SHELLEXECUTEINFOW sei{};
    sei.cbSize = sizeof sei;
    sei.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    sei.lpVerb = L"open";
    sei.lpFile = programa.c_str();
    sei.lpParameters = args->c_str();
    sei.lpDirectory = limpieza.carpeta.c_str();
    sei.nShow = SW_SHOWNORMAL;
    bool iniciado = ::ShellExecuteExW(&sei);
    error = ::GetLastError();
    if (SUCCEEDED(com)) ::CoUninitialize();
    if (!iniciado) return fallo("no se pudo iniciar el instalador" + entre_parentesis(error));
    if (sei.hProcess) ::CloseHandle(sei.hProcess);
    limpieza.conservar = true;  // the installer runs from there
    return {};
}

Resultado<void> comprobar_instalable(std::filesystem::path install_dir, std::filesystem::path temp_root) {
    if (install_dir.empty()) {
        auto carpeta = carpeta_del_programa();
        if (!carpeta) return fallo(carpeta.error());
        install_dir = std::move(*carpeta);
    }
    auto prueba = install_dir / nombre_al_azar(L".vantorel-escritura-");
    HANDLE h = ::CreateFileW(prueba.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return fallo("este usuario no puede escribir en la carpeta del programa, " + texto::utf8_de_ruta(install_dir) +
                     " (" + motivo(::GetLastError()) + ")");
    ::CloseHandle(h);

    if (temp_root.empty()) {
        auto t = carpeta_temporal();
        if (!t) return fallo(t.error());
        temp_root = std::move(*t);
    }
    auto carpeta = temp_root / nombre_al_azar(L"vantorel-escritura-");
    if (!::CreateDirectoryW(carpeta.c_str(), nullptr))
        return fallo("no se puede usar la carpeta temporal, " + texto::utf8_de_ruta(temp_root) + " (" +
                     motivo(::GetLastError()) + ")");
    ::RemoveDirectoryW(carpeta.c_str());
    return {};
}

}  // namespace vantorel::windows_backend
