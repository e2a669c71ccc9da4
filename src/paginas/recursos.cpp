#include "paginas/recursos.hpp"

namespace vantorel {

std::string TablaRecursos::no_hay(std::uint64_t rid) {
    return "No hay ningún recurso con el número " + std::to_string(rid) + ".";
}

bool TablaRecursos::cerrar(const std::string& label, std::uint64_t rid) {
    std::shared_ptr<void> ido;  // declared before the lock: dropped after it is released
    std::lock_guard lock(m_);
    auto it = entradas_.find(rid);
    if (it == entradas_.end() || it->second.dueno != label) return false;
    ido = std::move(it->second.valor);
    entradas_.erase(it);
    return true;
}

void TablaRecursos::olvidar(const std::string& label) {
    std::vector<std::shared_ptr<void>> idos;
    std::lock_guard lock(m_);
    for (auto it = entradas_.begin(); it != entradas_.end();) {
        if (it->second.dueno == label) {
            idos.push_back(std::move(it->second.valor));
            it = entradas_.erase(it);
        } else {
            ++it;
        }
    }
}

void TablaRecursos::vaciar() {
    std::map<std::uint64_t, Entrada> idos;
    std::lock_guard lock(m_);
    idos.swap(entradas_);
}

}  // namespace vantorel
