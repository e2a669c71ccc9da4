#include "platform/nulo/plataforma_nula.hpp"

#include <algorithm>

namespace vantorel::nulo {

Resultado<void> AtajosNulos::register_shortcut(const Shortcut& s) {
    std::lock_guard lock(m);
    if (std::find(registrados.begin(), registrados.end(), s) != registrados.end())
        return fallo("La combinación ya está registrada.");
    registrados.push_back(s);
    return {};
}

Resultado<void> AtajosNulos::unregister_shortcut(const Shortcut& s) {
    std::lock_guard lock(m);
    auto it = std::find(registrados.begin(), registrados.end(), s);
    if (it == registrados.end()) return fallo("La combinación no estaba registrada.");
    registrados.erase(it);
    return {};
}

Plataforma crear_plataforma_nula() {
    Plataforma p;
    p.shell = std::make_shared<ShellNulo>();
    p.instancia = std::make_shared<InstanciaNula>();
    p.procesos = std::make_shared<ProcesosNulos>();
    p.forzar = std::make_shared<ForzarNulo>();
    p.tcp = std::make_shared<TcpNulo>();
    p.carpetas = std::make_shared<CarpetasNulas>();
    p.hilos = std::make_shared<HilosNulos>();
    p.atajos = std::make_shared<AtajosNulos>();
    return p;
}

}  // namespace vantorel::nulo
