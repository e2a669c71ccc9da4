#pragma once
// Events between pages: a page listens for a name through one of its
// channels; an emit reaches every listener of that name, an emit to a window
// only the listeners in it. Each delivery is {event, payload, id}, the id being
// the listener's. Any thread; deliveries run outside the bus's lock.
#include "platform/resultado.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace vantorel {

struct Oyente {
    std::uint64_t id;
    std::string label;
    std::string evento;
    std::uint64_t canal;
};

class BusEventos {
public:
    // The backend's hook: one message (JSON text) to a channel of `label`'s
    // page; false when the window or the channel is gone.
    using Entrega = std::function<bool(const std::string& label, std::uint64_t canal, const std::string& mensaje)>;

    explicit BusEventos(Entrega entregar) : entregar_(std::move(entregar)) {}

    // Letters, digits and "-", "/", ":", "_": names stay plain text everywhere.
    static Resultado<void> validar_nombre(const std::string& evento);

    std::uint64_t escuchar(const std::string& label, const std::string& evento, std::uint64_t canal);
    // Only the window's own listeners.
    void dejar_de_escuchar(const std::string& label, const std::string& evento, std::uint64_t id);
    // To every listener of `evento`, or only to those of `solo_label`'s window.
    // Listeners whose page is gone are dropped on the way.
    void emitir(const std::string& evento, const nlohmann::ordered_json& payload, const std::string* solo_label);
    std::vector<Oyente> oyentes(const std::string& evento) const;
    // The page of `label` is gone.
    void olvidar(const std::string& label);
    void vaciar();

private:
    Entrega entregar_;
    mutable std::mutex m_;
    std::vector<Oyente> oyentes_;
    std::uint64_t ultimo_ = 0;
};

}  // namespace vantorel
