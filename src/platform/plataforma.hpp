#pragma once
// Every platform facility the core uses, chosen at build time.
#include "platform/actualizador.hpp"
#include "platform/atajos.hpp"
#include "platform/carpetas.hpp"
#include "platform/instancia.hpp"
#include "platform/procesos.hpp"
#include "platform/shell.hpp"
#include "platform/tcp.hpp"

#include <cstddef>
#include <functional>
#include <memory>

namespace vantorel {

class Threads {
public:
    virtual ~Threads() = default;
    // Runs `fn` on a new thread with a stack of `stack_bytes` and joins it.
    // False when the thread could not be created.
    virtual bool run_with_stack(std::size_t stack_bytes, std::function<void()> fn) = 0;
};

struct Plataforma {
    std::shared_ptr<Shell> shell;
    std::shared_ptr<SingleInstance> instancia;
    std::shared_ptr<ChildProcesses> procesos;
    std::shared_ptr<ForceKill> forzar;
    std::shared_ptr<LoopbackTcp> tcp;
    std::shared_ptr<KnownFolders> carpetas;
    std::shared_ptr<Threads> hilos;
    std::shared_ptr<GlobalShortcuts> atajos;
    std::shared_ptr<Updater> actualizador;
};

}  // namespace vantorel
