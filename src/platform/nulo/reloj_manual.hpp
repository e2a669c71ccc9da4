#pragma once
// A clock whose time moves only when told: `avanzar` wakes every wait that
// ends by then. With `automatico`, each wait moves time to its own end at once
// (a loop that sleeps runs flat out, so only for code that ends by itself).
#include "platform/reloj.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <vector>

namespace vantorel::nulo {

class RelojManual final : public Reloj {
public:
    explicit RelojManual(bool automatico = false) : automatico_(automatico) {}

    Instante ahora() override;
    void pausar(Duracion d) override;
    asio::awaitable<void> dormir(Duracion d) override;

    void avanzar(Duracion d);
    // Every wait asked for so far, in order.
    std::vector<Duracion> pedidas() const;
    // Waits of real time (at most `limite`) until `n` waits are pending.
    bool esperar_dormidos(std::size_t n, std::chrono::milliseconds limite = std::chrono::seconds(20));
    // Sleeps that ended (by time or cancellation) and gave control back.
    std::size_t despertados() const;

private:
    struct Espera {
        Instante fin;
        std::function<void()> despertar;
    };
    // Takes the lock; answers the wait's end, already passed when automatic.
    Instante anotar(Duracion d);

    const bool automatico_;
    mutable std::mutex m_;
    std::condition_variable cambio_;
    Instante ahora_{};
    std::vector<Duracion> pedidas_;
    std::list<Espera*> esperas_;
    std::size_t despertados_ = 0;
};

}  // namespace vantorel::nulo
