#pragma once
// Time as the core sees it: now, a pause that blocks its thread and a sleep
// that suspends its task. The launcher runs on the steady clock; unit tests
// pass a manual clock and decide when time goes by.
#include <asio.hpp>

#include <chrono>
#include <memory>

namespace vantorel {

using Instante = std::chrono::steady_clock::time_point;
using Duracion = std::chrono::steady_clock::duration;

class Reloj {
public:
    virtual ~Reloj() = default;
    virtual Instante ahora() = 0;
    // Blocks the calling thread (the blocking pool's waits).
    virtual void pausar(Duracion d) = 0;
    // Suspends the calling task; a cancellation (a `||` that another branch
    // won) ends it early.
    virtual asio::awaitable<void> dormir(Duracion d) = 0;
};

// The steady clock, an asio timer for sleeps.
std::shared_ptr<Reloj> reloj_real();

}  // namespace vantorel
