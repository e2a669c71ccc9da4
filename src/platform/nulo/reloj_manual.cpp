/*
 * Keeps a time of its own that blocked threads and suspended coroutines wait on. pausar and dormir
 * note the request through anotar, then list a pointer to a local Espera; avanzar moves the time
 * and rings the waits that are due, and each waiter takes its own entry off the list. One mutex
 * guards all of it, and `cambio_` announces changes to threads waiting here.
 */
#include "platform/nulo/reloj_manual.hpp"

#include <asio/experimental/concurrent_channel.hpp>

namespace vantorel::nulo {

using Timbre = asio::experimental::concurrent_channel<void(asio::error_code, bool)>;

Instante RelojManual::ahora() {
    std::lock_guard lock(m_);
    return ahora_;
}

Instante RelojManual::anotar(Duracion d) {
    std::lock_guard lock(m_);
    pedidas_.push_back(d);
    const Instante fin = ahora_ + d;
    // In automatic mode a wait of 5 s asked at 10 s moves the time to 15 s at once; a zero or
    // negative wait never moves it back.
    if (automatico_ && fin > ahora_) ahora_ = fin;
    cambio_.notify_all();
    return fin;
}

void RelojManual::pausar(Duracion d) {
    const Instante fin = anotar(d);
    std::unique_lock lock(m_);
    // Looked at again because anotar released the lock, and avanzar may have passed `fin` in
    // between.
    if (ahora_ >= fin) return;
    Espera espera{fin, [this] { cambio_.notify_all(); }};
    esperas_.push_back(&espera);
    cambio_.notify_all();
    cambio_.wait(lock, [&] { return ahora_ >= fin; });
    esperas_.remove(&espera);
}

asio::awaitable<void> RelojManual::dormir(Duracion d) {
    const Instante fin = anotar(d);
    auto ex = co_await asio::this_coro::executor;
    // A buffered ring: one that comes before the wait starts is not lost.
    auto timbre = std::make_shared<Timbre>(ex, 1);
    // Called by avanzar with the lock held, so it must not block or lock: try_send just fails when
    // a ring is already buffered.
    Espera espera{fin, [timbre] { timbre->try_send(asio::error_code{}, true); }};
    bool esperar = false;
    {
        std::lock_guard lock(m_);
        if (ahora_ < fin) {
            esperas_.push_back(&espera);
            esperar = true;
            cambio_.notify_all();
        }
    }
    if (esperar) {
        // A cancelled wait ends in `ec` and not in an exception, so the removal below is reached
        // and no pointer to this frame stays in the list.
        asio::error_code ec;
        (void)co_await timbre->async_receive(asio::redirect_error(asio::use_awaitable, ec));
        std::lock_guard lock(m_);
        esperas_.remove(&espera);
    } else {
        co_await asio::post(ex, asio::use_awaitable);  // still a suspension point
    }
    std::lock_guard lock(m_);
    ++despertados_;
    cambio_.notify_all();
}

void RelojManual::avanzar(Duracion d) {
    std::lock_guard lock(m_);
    ahora_ += d;
    // Entries are not removed here; each stays listed until its waiter has run again.
    for (Espera* e : esperas_)
        if (e->fin <= ahora_) e->despertar();
    cambio_.notify_all();
}

std::vector<Duracion> RelojManual::pedidas() const {
    std::lock_guard lock(m_);
    return pedidas_;
}

bool RelojManual::esperar_dormidos(std::size_t n, std::chrono::milliseconds limite) {
    std::unique_lock lock(m_);
    return cambio_.wait_for(lock, limite, [&] { return esperas_.size() >= n; });
}

std::size_t RelojManual::despertados() const {
    std::lock_guard lock(m_);
    return despertados_;
}

}  // namespace vantorel::nulo
