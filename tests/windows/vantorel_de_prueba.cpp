// Stands in for Vantorel.exe inside the installer tests. Each start appends
// "iniciado VERSION carpeta=CWD args=ARGS" to the file named by
// VANTOREL_PRUEBA_MARCAS; with "--durar MS" it stays up that long (holding its
// own executable, as a launcher that is still exiting does) and then appends
// "terminado VERSION".
#include <windows.h>

#include <string>

#ifndef VERSION_DE_PRUEBA
#define VERSION_DE_PRUEBA "0"
#endif

namespace {

std::string utf8(const std::wstring& w) {
    if (w.empty()) return {};
    int n = ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

bool anotar(const std::string& linea) {
    wchar_t ruta[MAX_PATH * 2] = L"";
    if (!::GetEnvironmentVariableW(L"VANTOREL_PRUEBA_MARCAS", ruta, MAX_PATH * 2)) return false;
    HANDLE h = ::CreateFileW(ruta, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    std::string texto = linea + "\n";
    DWORD escritos = 0;
    bool ok = ::WriteFile(h, texto.data(), static_cast<DWORD>(texto.size()), &escritos, nullptr);
    ::CloseHandle(h);
    return ok;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    wchar_t carpeta[MAX_PATH] = L"";
    ::GetCurrentDirectoryW(MAX_PATH, carpeta);
    std::wstring args;
    for (int i = 1; i < argc; ++i) args += (i > 1 ? L" " : L"") + std::wstring(argv[i]);
    if (!anotar("iniciado " VERSION_DE_PRUEBA " carpeta=" + utf8(carpeta) + " args=" + utf8(args))) return 3;
    if (argc > 2 && std::wstring(argv[1]) == L"--durar") {
        ::Sleep(static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)));
        anotar("terminado " VERSION_DE_PRUEBA);
    }
    return 0;
}
