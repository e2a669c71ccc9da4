#include "paginas/eventos.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace vantorel {

Resultado<void> BusEventos::validar_nombre(const std::string& evento) {
    const bool valido = !evento.empty() && std::all_of(evento.begin(), evento.end(), [](char ch) {
        const bool alnum = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
        return alnum || ch == '-' || ch == '/' || ch == ':' || ch == '_';
    });
    if (!valido)
        return fallo(fmt::format("El nombre de evento «{}» no vale: solo letras, números y los signos - / : _.", evento));
    return {};
}

std::uint64_t BusEventos::escuchar(const std::string& label, const std::string& evento, std::uint64_t canal) {
    std::lock_guard lock(m_);
    const std::uint64_t id = ++ultimo_;
    oyentes_.push_back(Oyente{id, label, evento, canal});
    return id;
}

void BusEventos::dejar_de_escuchar(const std::string& label, const std::string& evento, std::uint64_t id) {
    std::lock_guard lock(m_);
    std::erase_if(oyentes_, [&](const Oyente& o) { return o.id == id && o.label == label && o.evento == evento; });
}

void BusEventos::emitir(const std::string& evento, const nlohmann::ordered_json& payload,
                        const std::string* solo_label) {
    std::vector<Oyente> destinos;
    {
        std::lock_guard lock(m_);
        for (const auto& o : oyentes_)
            if (o.evento == evento && (!solo_label || o.label == *solo_label)) destinos.push_back(o);
    }
    for (const auto& o : destinos) {
        nlohmann::ordered_json mensaje;
        mensaje["event"] = evento;
        mensaje["payload"] = payload;
        mensaje["id"] = o.id;
        if (entregar_(o.label, o.canal, mensaje.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)))
            continue;
        std::lock_guard lock(m_);
        std::erase_if(oyentes_, [&](const Oyente& x) { return x.id == o.id; });
    }
}

std::vector<Oyente> BusEventos::oyentes(const std::string& evento) const {
    std::lock_guard lock(m_);
    std::vector<Oyente> r;
    for (const auto& o : oyentes_)
        if (o.evento == evento) r.push_back(o);
    return r;
}

void BusEventos::olvidar(const std::string& label) {
    std::lock_guard lock(m_);
    std::erase_if(oyentes_, [&](const Oyente& o) { return o.label == label; });
}

void BusEventos::vaciar() {
    std::lock_guard lock(m_);
    oyentes_.clear();
}

}  // namespace vantorel
