#pragma once
// The application handle: cheap to copy, usable from any thread.
#include "platform/plataforma.hpp"
#include "platform/reloj.hpp"
#include "platform/runtime.hpp"
#include "shell/estado.hpp"

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vantorel {

struct Contexto {
    Plataforma plataforma;
    std::unique_ptr<Runtime> runtime;
    // Every wait of the core goes through it: unit tests pass a manual one.
    std::shared_ptr<Reloj> reloj = reloj_real();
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
    Instante ahora() const { return ctx_->reloj->ahora(); }
    void pausar(Duracion d) const { ctx_->reloj->pausar(d); }
    asio::awaitable<void> dormir(Duracion d) const { return ctx_->reloj->dormir(d); }
    Contexto& contexto() const { return *ctx_; }

private:
    std::shared_ptr<Contexto> ctx_;
};

}  // namespace vantorel
