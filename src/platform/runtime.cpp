/*
 * Coroutines run on threads that all drive one `io_context`, while blocking functions go to a
 * separate pool, so a long wait there does not hold up the tasks.
 */
#include "platform/runtime.hpp"

#include "platform/reloj.hpp"

namespace vantorel {

Runtime::Runtime(std::size_t trabajadores, std::size_t bloqueantes)
    : guardia_(asio::make_work_guard(io_)), bloqueantes_(bloqueantes) {
    // The work guard already exists here; without it `run()` would return at once on an empty
    // queue.
    for (std::size_t i = 0; i < trabajadores; ++i) hilos_.emplace_back([this] { io_.run(); });
}

Runtime::~Runtime() { stop(); }

void Runtime::spawn(asio::awaitable<void> tarea) {
    asio::co_spawn(io_, std::move(tarea), asio::detached);
}

void Runtime::spawn_blocking(std::function<void()> trabajo) { asio::post(bloqueantes_, std::move(trabajo)); }

// Must be called from outside the worker threads, since a thread cannot join itself. A second call
// finds `hilos_` empty.
void Runtime::stop() {
    guardia_.reset();
    io_.stop();
    for (auto& h : hilos_)
        if (h.joinable()) h.join();
    hilos_.clear();
    bloqueantes_.stop();
    bloqueantes_.join();
}

asio::awaitable<void> dormir(std::chrono::steady_clock::duration duracion) {
    asio::steady_timer t(co_await asio::this_coro::executor, duracion);
    co_await t.async_wait(asio::use_awaitable);
}

namespace {

class RelojReal final : public Reloj {
public:
    Instante ahora() override { return std::chrono::steady_clock::now(); }
    void pausar(Duracion d) override { std::this_thread::sleep_for(d); }
    // The qualified name reaches the free function; unqualified, this would call itself.
    asio::awaitable<void> dormir(Duracion d) override { return vantorel::dormir(d); }
};

}  // namespace

std::shared_ptr<Reloj> reloj_real() {
    static const auto r = std::make_shared<RelojReal>();
    return r;
}

}  // namespace vantorel
