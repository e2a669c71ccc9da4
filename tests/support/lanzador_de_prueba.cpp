// Starts one child through the real process facility, prints its pid and
// waits forever: the test kills this process and checks the child goes too.
#include "platform/linux/plataforma_linux.hpp"

#include <iostream>
#include <thread>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    auto procesos = vantorel::linux_backend::crear_procesos();
    vantorel::SpawnRequest pedido;
    pedido.program = argv[1];
    for (int i = 2; i < argc; ++i) pedido.args.push_back(argv[i]);
    // Spawned from a short-lived thread on purpose: the facility must not tie
    // the child's life to the calling thread.
    vantorel::Resultado<vantorel::Spawned> r = vantorel::fallo("sin lanzar");
    std::thread([&] { r = procesos->spawn(pedido); }).join();
    if (!r) {
        std::cerr << r.error() << std::endl;
        return 1;
    }
    std::cout << r->pid << std::endl;
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
