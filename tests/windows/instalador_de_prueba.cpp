// A stand-in installer for the updater test: writes the command line it was
// given and the folder it runs in (UTF-8, one per line) to the file named
// by VANTOREL_PRUEBA_INSTALADOR, whole once it is there, and exits.
#include <windows.h>

#include <string>

namespace {

std::string utf8(const std::wstring& w) {
    int n = ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

}  // namespace

int wmain() {
    wchar_t destino[MAX_PATH] = L"";
    if (!::GetEnvironmentVariableW(L"VANTOREL_PRUEBA_INSTALADOR", destino, MAX_PATH)) return 2;
    wchar_t carpeta[MAX_PATH] = L"";
    ::GetCurrentDirectoryW(MAX_PATH, carpeta);
    std::string texto = utf8(::GetCommandLineW()) + "\n" + utf8(carpeta) + "\n";
    std::wstring parcial = std::wstring(destino) + L".parcial";
    HANDLE h = ::CreateFileW(parcial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 3;
    DWORD escritos = 0;
    ::WriteFile(h, texto.data(), static_cast<DWORD>(texto.size()), &escritos, nullptr);
    ::CloseHandle(h);
    return ::MoveFileExW(parcial.c_str(), destino, MOVEFILE_REPLACE_EXISTING) ? 0 : 4;
}
