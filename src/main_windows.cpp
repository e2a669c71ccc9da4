/*
 * Starts the shell on Windows with that platform's factory.
 */
#include "platform/windows/plataforma_windows.hpp"
#include "shell/shell.hpp"

#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    vantorel::run(vantorel::windows_backend::crear_plataforma);
    return 0;
}
