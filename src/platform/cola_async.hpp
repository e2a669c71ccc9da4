#pragma once
// An unbounded queue fed from any thread and drained by one coroutine at a
// time. Closing it wakes the reader with nothing once the queue is empty.
#include <asio.hpp>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace vantorel {

template <class T>
class ColaAsync {
public:
    void push(T valor) {
        std::unique_lock lock(m_);
        if (cerrada_) return;
        if (espera_) {
            auto entregar = std::move(espera_);
            espera_ = nullptr;
            lock.unlock();
            entregar(std::optional<T>(std::move(valor)));
            return;
        }
        cola_.push_back(std::move(valor));
    }

    void close() {
        std::unique_lock lock(m_);
        cerrada_ = true;
        if (espera_ && cola_.empty()) {
            auto entregar = std::move(espera_);
            espera_ = nullptr;
            lock.unlock();
            entregar(std::nullopt);
        }
    }

    // Drops a waiting reader without resuming it, for a tear-down in which
    // nothing will ever feed or close the queue: the reader's task ends here.
    void abandonar() {
        std::function<void(std::optional<T>)> descartada;
        std::lock_guard lock(m_);
        descartada.swap(espera_);
    }

    // Next element, or nothing once the queue is closed and drained.
    asio::awaitable<std::optional<T>> pop() {
        return asio::async_initiate<const asio::use_awaitable_t<>&, void(std::optional<T>)>(
            [this](auto handler) {
                auto ex = asio::get_associated_executor(handler);
                auto h = std::make_shared<decltype(handler)>(std::move(handler));
                auto entregar = [h, ex](std::optional<T> v) {
                    asio::post(ex, [h, v = std::move(v)]() mutable { (*h)(std::move(v)); });
                };
                std::unique_lock lock(m_);
                if (!cola_.empty()) {
                    std::optional<T> v(std::move(cola_.front()));
                    cola_.pop_front();
                    lock.unlock();
                    entregar(std::move(v));
                } else if (cerrada_) {
                    lock.unlock();
                    entregar(std::nullopt);
                } else {
                    espera_ = std::move(entregar);
                }
            },
            asio::use_awaitable);
    }

private:
    std::mutex m_;
    std::deque<T> cola_;
    bool cerrada_ = false;
    std::function<void(std::optional<T>)> espera_;
};

}  // namespace vantorel
