#pragma once
// The async runtime: coroutine tasks on a few worker threads, plus a separate
// pool for blocking work. Tasks are spawned and forgotten.
#include <asio.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace vantorel {

class Runtime {
public:
    Runtime(std::size_t trabajadores, std::size_t bloqueantes);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    asio::io_context& contexto() { return io_; }
    asio::any_io_executor executor() { return io_.get_executor(); }

    // Starts a coroutine task; its handle is dropped.
    void spawn(asio::awaitable<void> tarea);
    // Runs a blocking function on the blocking pool; nothing waits for it.
    void spawn_blocking(std::function<void()> trabajo);

    // Runs a blocking function on the blocking pool and resumes the caller with
    // its result (a default value if it threw).
    // Not a coroutine itself: g++ 12 mishandles by-value arguments of coroutines
    // passed as temporaries.
    template <class T, class F>
    asio::awaitable<T> bloqueante(F trabajo) {
        return asio::async_initiate<const asio::use_awaitable_t<>&, void(T)>(
            [this, trabajo = std::move(trabajo)](auto handler) mutable {
                auto ex = asio::get_associated_executor(handler);
                auto h = std::make_shared<decltype(handler)>(std::move(handler));
                asio::post(bloqueantes_, [h, ex, trabajo = std::move(trabajo)]() mutable {
                    T valor{};
                    try {
                        valor = trabajo();
                    } catch (...) {
                    }
                    asio::post(ex, [h, valor = std::move(valor)]() mutable { (*h)(std::move(valor)); });
                });
            },
            asio::use_awaitable);
    }

    void stop();

private:
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> guardia_;
    std::vector<std::thread> hilos_;
    asio::thread_pool bloqueantes_;
};

// Non-blocking sleep for the calling coroutine.
asio::awaitable<void> dormir(std::chrono::steady_clock::duration duracion);

}  // namespace vantorel
