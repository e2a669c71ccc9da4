/*
 * Hands work from any thread to the UI thread through a queue guarded by one mutex. The phase
 * moves one way, from Nueva through arrancar to Activa and by terminar to Terminada, and decides
 * whether encolar takes work. vaciar and terminar swap the queue out under the lock and run its
 * callbacks after releasing it, so a callback may queue more without deadlock.
 */
#include "platform/ejecutor_ui.hpp"

namespace vantorel {

bool EjecutorUi::arrancar() {
    std::lock_guard l(m_);
    if (fase_ != Fase::Nueva) return false;
    fase_ = Fase::Activa;
    hilo_ = std::this_thread::get_id();
    return true;
}

void EjecutorUi::terminar() {
    std::deque<Encargo> resto;
    {
        std::lock_guard l(m_);
        fase_ = Fase::Terminada;
        resto.swap(cola_);
    }
    for (auto& e : resto)
        if (e.cancelar) e.cancelar();
}

void EjecutorUi::vaciar() {
    std::deque<Encargo> tanda;
    {
        std::lock_guard l(m_);
        tanda.swap(cola_);
    }
    // Work queued while this batch runs wakes the loop again and comes after it.
    for (auto& e : tanda) {
        // Checked per item: if one calls marcar_saliendo, the rest of the same batch is cancelled.
        if (saliendo_) {
            if (e.cancelar) e.cancelar();
        } else if (e.correr) {
            e.correr();
        }
    }
}

bool EjecutorUi::encolar(std::function<void()> correr, std::function<void()> cancelar, bool aun_sin_arrancar) {
    bool despertar;
    {
        std::lock_guard l(m_);
        if (fase_ == Fase::Terminada || (fase_ == Fase::Nueva && !aun_sin_arrancar)) return false;
        // Only a push onto an empty queue wakes the loop: three pushes before vaciar give one
        // wake-up.
        despertar = cola_.empty();
        cola_.push_back(Encargo{std::move(correr), std::move(cancelar)});
    }
    if (despertar) despertar_();
    return true;
}

bool EjecutorUi::activo() const {
    std::lock_guard l(m_);
    return fase_ == Fase::Activa;
}

bool EjecutorUi::en_hilo_ui() const {
    std::lock_guard l(m_);
    return fase_ == Fase::Activa && std::this_thread::get_id() == hilo_;
}

std::optional<std::string> EjecutorUi::fuera_de_servicio() const {
    std::lock_guard l(m_);
    if (fase_ == Fase::Activa) return std::nullopt;
    return std::string(fase_ == Fase::Nueva ? UI_SIN_ARRANCAR : UI_TERMINADA);
}

}  // namespace vantorel
