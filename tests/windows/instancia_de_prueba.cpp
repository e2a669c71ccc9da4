// A later (or first) start for the single-instance tests: takes the instance
// named by its first argument and says what it got by its exit status:
// 10 first copy, 20 handed over, 30 an error (written to stderr).
#include "platform/windows/plataforma_windows.hpp"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    auto instancia = vantorel::windows_backend::crear_instancia();
    auto r = instancia->acquire(argv[1], [](std::vector<std::string>, std::string) {});
    if (!r) {
        std::fprintf(stderr, "%s\n", r.error().c_str());
        return 30;
    }
    return *r ? 10 : 20;
}
