// A joined pthread with a chosen stack size.
#include "platform/linux/plataforma_linux.hpp"

#include "shell/registro.hpp"

#include <pthread.h>

#include <algorithm>
#include <climits>
#include <exception>

namespace vantorel::linux_backend {
namespace {

// Runs a function on a new thread with the requested stack size and blocks the caller until it
// ends. run_with_stack passes the address of its own parameter to trampolin, which holds because
// the join comes before that parameter dies. An exception stops in trampolin and goes to the log,
// since it must not leave a pthread's start routine.
void* trampolin(void* datos) {
    auto* fn = static_cast<std::function<void()>*>(datos);
    try {
        (*fn)();
    } catch (const std::exception& e) {
        registro::logger_de("plataforma_linux")->error("un hilo terminó con una excepción: {}", e.what());
    } catch (...) {
        registro::logger_de("plataforma_linux")->error("un hilo terminó con una excepción desconocida");
    }
    return nullptr;
}

class HilosPosix final : public Threads {
public:
    bool run_with_stack(std::size_t stack_bytes, std::function<void()> fn) override {
        pthread_attr_t atributos;
        if (pthread_attr_init(&atributos) != 0) return false;
        // pthread_attr_setstacksize refuses less than PTHREAD_STACK_MIN, so a request of 0 is
        // raised to it.
        std::size_t pila = std::max<std::size_t>(stack_bytes, PTHREAD_STACK_MIN);
        bool creado = false;
        pthread_t hilo;
        if (pthread_attr_setstacksize(&atributos, pila) == 0)
            creado = pthread_create(&hilo, &atributos, &trampolin, &fn) == 0;
        pthread_attr_destroy(&atributos);
        if (creado) pthread_join(hilo, nullptr);
        // False means fn never ran; an fn that threw still gives true.
        return creado;
    }
};

}  // namespace

std::shared_ptr<Threads> crear_hilos() { return std::make_shared<HilosPosix>(); }

}  // namespace vantorel::linux_backend
