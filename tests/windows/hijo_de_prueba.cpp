// A child for the process tests: what it does is chosen by its first argument.
//   eco ARG: lines on both streams, its environment, folder and argument, a
//            line read from its input, an unfinished line; exits with 7.
//   nieto:   starts a grandchild that never ends, says its pid, exits with 0.
//   arbol:   the same, but stays up itself.
//   dormir:  never ends.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

int wmain(int argc, wchar_t** argv) {
    std::wstring modo = argc > 1 ? argv[1] : L"";
    if (modo == L"eco") {
        std::printf("uno\n");
        std::fflush(stdout);
        std::fprintf(stderr, "aviso\n");
        std::fflush(stderr);
        char valor[256] = "";
        ::GetEnvironmentVariableA("VANTOREL_PRUEBA", valor, sizeof valor);
        wchar_t carpeta[MAX_PATH] = L"";
        ::GetCurrentDirectoryW(MAX_PATH, carpeta);
        std::printf("entorno=%s\n", valor);
        std::printf("carpeta=%ls\n", carpeta);
        std::printf("argumento=%ls\n", argc > 2 ? argv[2] : L"");
        std::fflush(stdout);
        std::string linea;
        std::getline(std::cin, linea);
        std::printf("lei=%s\nsin fin", linea.c_str());
        std::fflush(stdout);
        return 7;
    }
    if (modo == L"nieto" || modo == L"arbol") {
        wchar_t yo[MAX_PATH];
        ::GetModuleFileNameW(nullptr, yo, MAX_PATH);
        std::wstring linea = L"\"" + std::wstring(yo) + L"\" dormir";
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        if (!::CreateProcessW(yo, linea.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi))
            return 3;
        std::printf("nieto=%lu\n", pi.dwProcessId);
        std::fflush(stdout);
        if (modo == L"arbol") ::Sleep(INFINITE);
        return 0;
    }
    if (modo == L"dormir") {
        ::Sleep(INFINITE);
    }
    return 2;
}
