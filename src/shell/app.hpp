#pragma once
// The application handle: cheap to copy, usable from any thread.
#include "platform/plataforma.hpp"
#include "platform/runtime.hpp"
#include "shell/estado.hpp"

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vantorel {

using Reloj = std::function<Instante()>;
using Pausa = std::function<void(std::chrono::steady_clock::duration)>;
// Waits one tick of the download watchdog on a timer of the async runtime.
using Tic = std::function<asio::awaitable<void>(std::chrono::steady_clock::duration)>;

struct Contexto {
    Plataforma plataforma;
    std::unique_ptr<Runtime> runtime;
    Reloj reloj = [] { return std::chrono::steady_clock::now(); };
    // Blocking pauses of the core's waits; tests count them instead of waiting.
    Pausa pausa = [](std::chrono::steady_clock::duration d) { std::this_thread::sleep_for(d); };
    // Unit tests count ticks of scripted downloads and pass them at once.
    Tic tic = [](std::chrono::steady_clock::duration d) { return dormir(d); };
    std::unique_ptr<Estado> estado;  // created by the setup hook, never replaced
};

class App {
public:
    App() = default;
    explicit App(std::shared_ptr<Contexto> ctx) : ctx_(std::move(ctx)) {}

    Estado& estado() const { return *ctx_->estado; }
    const Plataforma& plataforma() const { return ctx_->plataforma; }
    Shell& shell() const { return *ctx_->plataforma.shell; }
    Runtime& runtime() const { return *ctx_->runtime; }
    Instante ahora() const { return ctx_->reloj(); }
    void pausar(std::chrono::steady_clock::duration d) const { ctx_->pausa(d); }
    Contexto& contexto() const { return *ctx_; }

private:
    std::shared_ptr<Contexto> ctx_;
};

}  // namespace vantorel
