// A program in taskkill's place for the forced-kill tests: it ends only the
// process it is named, never its descendants, as a taskkill that cannot
// follow a tree would. Its arguments go, one a line, to the file named by
// VANTOREL_TASKKILL_ARGUMENTOS, and then whether its console has a window and
// how many processes share that console (started hidden: a console of its
// own, without a window: "ventana=0 consola=1"). Exit code: 0 when it ended
// the process, 128 when there was no such process, 1 for anything else.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int wmain(int argc, wchar_t** argv) {
    if (const wchar_t* destino = ::_wgetenv(L"VANTOREL_TASKKILL_ARGUMENTOS")) {
        if (FILE* f = ::_wfopen(destino, L"w")) {
            for (int i = 1; i < argc; ++i) std::fprintf(f, "%ls\n", argv[i]);
            DWORD procesos[8];
            std::fprintf(f, "ventana=%d consola=%lu\n", ::GetConsoleWindow() != nullptr,
                         ::GetConsoleProcessList(procesos, 8));
            std::fclose(f);
        }
    }
    DWORD pid = 0;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::wstring(argv[i]) == L"/PID") pid = std::wcstoul(argv[i + 1], nullptr, 10);
    if (pid == 0) return 1;
    HANDLE h = ::OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, pid);
    if (!h) return 128;
    // One that ended is no longer a process, even while someone holds its handle.
    DWORD codigo = 0;
    if (::GetExitCodeProcess(h, &codigo) && codigo != STILL_ACTIVE) {
        ::CloseHandle(h);
        return 128;
    }
    bool hecho = ::TerminateProcess(h, 1) && ::WaitForSingleObject(h, 10000) == WAIT_OBJECT_0;
    ::CloseHandle(h);
    return hecho ? 0 : 1;
}
