#pragma once
// The UI thread's executor, the same for every backend: work queued from any
// thread runs on the UI thread, in order; once exit is asked, what is still
// queued is cancelled instead; once the loop has ended, every wait gets its
// answer. A backend gives only the wake-up of its loop.
#include "platform/resultado.hpp"

#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace vantorel {

inline constexpr const char* UI_SIN_ARRANCAR = "la interfaz todavía no arrancó";
inline constexpr const char* UI_TERMINADA = "la interfaz ya terminó";

class EjecutorUi {
public:
    // `despertar` asks the loop to call vaciar() on the UI thread soon. It is
    // called with no lock held, once for each batch, possibly from any thread
    // and before the loop runs (the backend then wakes it once it starts).
    explicit EjecutorUi(std::function<void()> despertar) : despertar_(std::move(despertar)) {}

    // The calling thread becomes the UI thread. False when the loop already ran.
    bool arrancar();
    // The loop is over: the queue is cancelled and nothing more is taken.
    void terminar();
    // Exit was asked: from now on queued work is cancelled, not run. UI thread.
    void marcar_saliendo() { saliendo_ = true; }
    bool saliendo() const { return saliendo_; }  // UI thread

    // Runs (or cancels) what is queued, in order. UI thread.
    void vaciar();
    // `aun_sin_arrancar`: the work may wait for a loop that has not started yet.
    // False when it was not queued (the loop is over, or not started and not allowed to wait).
    bool encolar(std::function<void()> correr, std::function<void()> cancelar, bool aun_sin_arrancar);

    bool activo() const;
    bool en_hilo_ui() const;
    // Why no work can be handed over now, if so.
    std::optional<std::string> fuera_de_servicio() const;

    // Runs `fn` on the UI thread and answers what it answers; on the UI thread
    // itself, at once. An error when the loop has not started or is over.
    template <class T>
    Resultado<T> en_ui(std::function<Resultado<T>()> fn) {
        if (en_hilo_ui()) {
            if (saliendo_) return fallo(UI_TERMINADA);
            return fn();
        }
        if (auto fuera = fuera_de_servicio()) return fallo(*fuera);
        auto promesa = std::make_shared<std::promise<Resultado<T>>>();
        auto futuro = promesa->get_future();
        if (!encolar([fn = std::move(fn), promesa] { promesa->set_value(fn()); },
                     [promesa] { promesa->set_value(fallo(UI_TERMINADA)); }, false))
            return fallo(UI_TERMINADA);
        return futuro.get();
    }

private:
    enum class Fase { Nueva, Activa, Terminada };
    struct Encargo {
        std::function<void()> correr;
        std::function<void()> cancelar;
    };

    std::function<void()> despertar_;
    mutable std::mutex m_;
    Fase fase_ = Fase::Nueva;
    std::thread::id hilo_;
    std::deque<Encargo> cola_;
    bool saliendo_ = false;  // UI thread only
};

}  // namespace vantorel
