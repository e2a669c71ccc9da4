// Opening a page's path with the user's program for its kind, showing it in
// Explorer, and telling beforehand whether opening it would run it.
#include "platform/windows/com_windows.hpp"
#include "platform/windows/paginas_windows.hpp"
#include "platform/windows/plataforma_windows.hpp"

#include <fmt/format.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <cwctype>
#include <set>

namespace vantorel::windows_backend {
namespace {

// What Windows runs or hands to an interpreter, beside what PATHEXT names.
constexpr const wchar_t* QUE_SE_EJECUTAN[] = {
    L".lnk", L".url", L".scr", L".msi", L".msp", L".ps1", L".vbs", L".vbe", L".js",  L".jse", L".wsf", L".wsh",
    L".hta", L".cpl", L".jar", L".reg", L".appref-ms", L".pif", L".application", L".msc", L".com", L".bat", L".cmd",
    L".exe"};

std::wstring minusculas(std::wstring s) {
    std::transform(s.begin(), s.end(), s.begin(), [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    return s;
}

std::set<std::wstring> extensiones_que_se_ejecutan() {
    std::set<std::wstring> r;
    for (const wchar_t* e : QUE_SE_EJECUTAN) r.insert(e);
    std::wstring pathext(32767, L'\0');
    pathext.resize(::GetEnvironmentVariableW(L"PATHEXT", pathext.data(), static_cast<DWORD>(pathext.size())));
    for (std::size_t i = 0; i < pathext.size();) {
        std::size_t fin = pathext.find(L';', i);
        if (fin == std::wstring::npos) fin = pathext.size();
        std::wstring e = minusculas(pathext.substr(i, fin - i));
        if (e.size() > 1 && e[0] == L'.') r.insert(e);
        i = fin + 1;
    }
    return r;
}

// The extension Windows sees: it drops the dots and spaces a name ends with.
std::wstring extension_de(std::wstring nombre) {
    while (!nombre.empty() && (nombre.back() == L'.' || nombre.back() == L' ')) nombre.pop_back();
    const auto punto = nombre.rfind(L'.');
    return punto == std::wstring::npos ? std::wstring() : minusculas(nombre.substr(punto));
}

// The name the file system gives the file (links followed, short names long).
std::wstring nombre_final(const std::filesystem::path& ruta) {
    HANDLE h = ::CreateFileW(ruta.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {};
    std::wstring r(32768, L'\0');
    const DWORD n = ::GetFinalPathNameByHandleW(h, r.data(), static_cast<DWORD>(r.size()), FILE_NAME_NORMALIZED);
    ::CloseHandle(h);
    if (n == 0 || n >= r.size()) return {};
    r.resize(n);
    return std::filesystem::path(r).filename().wstring();
}

// Whether its kind has a program (a command or a handler object); the
// system's catch-all class does not count. Asked first, since without one
// some shells try to run the file itself.
bool tiene_programa(const std::filesystem::path& ruta) {
    std::error_code e;
    if (std::filesystem::is_directory(ruta, e)) return true;
    const std::wstring ext = extension_de(ruta.filename().wstring());
    if (ext.empty()) return false;
    for (ASSOCSTR que : {ASSOCSTR_COMMAND, ASSOCSTR_DELEGATEEXECUTE}) {
        DWORD n = 0;
        if (SUCCEEDED(::AssocQueryStringW(ASSOCF_INIT_IGNOREUNKNOWN, que, ext.c_str(), nullptr, nullptr, &n)) && n > 1)
            return true;
    }
    return false;
}

std::string motivo(DWORD codigo) {
    switch (codigo) {
        case ERROR_NO_ASSOCIATION: return "no hay ningún programa asociado a este tipo de archivo";
        case ERROR_FILE_NOT_FOUND: return "no se encontró el archivo";
        case ERROR_PATH_NOT_FOUND: return "no se encontró la carpeta del archivo";
        case ERROR_ACCESS_DENIED: return "el sistema negó el acceso";
        case ERROR_CANCELLED: return "se canceló la apertura";
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: return "no hay memoria suficiente";
        case ERROR_SHARING_VIOLATION: return "el archivo está en uso por otro programa";
        case ERROR_DDE_FAIL: return "el programa asociado no pudo atender el pedido";
        case ERROR_DLL_NOT_FOUND: return "falta una biblioteca que el programa asociado necesita";
        case ERROR_BAD_FORMAT: return "el programa asociado no es un programa válido";
        default: return error_sistema(codigo);
    }
}

}  // namespace

bool es_programa(const std::filesystem::path& ruta) {
    std::error_code e;
    if (std::filesystem::is_directory(ruta, e)) return false;
    const std::wstring nombre = ruta.filename().wstring();
    // A stream of a file is nothing a page opens.
    if (nombre.find(L':') != std::wstring::npos) return true;
    const std::set<std::wstring> ejecutables = extensiones_que_se_ejecutan();
    for (const auto& n : {nombre, nombre_final(ruta)})
        if (ejecutables.count(extension_de(n))) return true;
    return false;
}

Resultado<void> abrir_ruta(const std::filesystem::path& ruta) {
    ConCom com;  // some handlers are shell extensions
    if (!tiene_programa(ruta)) return fallo(motivo(ERROR_NO_ASSOCIATION));
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    info.lpVerb = L"open";
    const std::wstring archivo = ruta.wstring();
    info.lpFile = archivo.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (::ShellExecuteExW(&info)) return {};
    return fallo(motivo(::GetLastError()));
}

Resultado<void> mostrar_en_carpeta(const std::filesystem::path& ruta) {
    ConCom com;
    PIDLIST_ABSOLUTE item = nullptr;
    HRESULT hr = ::SHParseDisplayName(ruta.c_str(), nullptr, &item, 0, nullptr);
    if (SUCCEEDED(hr)) {
        hr = ::SHOpenFolderAndSelectItems(item, 0, nullptr, 0);
        ::CoTaskMemFree(item);
    }
    if (SUCCEEDED(hr)) return {};
    // Explorer could not select it: its folder, open.
    return abrir_ruta(ruta.parent_path());
}

}  // namespace vantorel::windows_backend
