#pragma once
// Managed state: the objects the setup hook creates, each synchronised on its
// own. No code path holds two of these locks at once.
#include "platform/actualizador.hpp"
#include "platform/procesos.hpp"
#include "platform/reloj.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vantorel {

template <class T>
class Guardado {
public:
    Guardado() = default;
    explicit Guardado(T inicial) : valor_(std::move(inicial)) {}

    template <class F>
    auto with(F&& f) {
        std::lock_guard lock(m_);
        return std::forward<F>(f)(valor_);
    }
    T copy() const {
        std::lock_guard lock(m_);
        return valor_;
    }

private:
    mutable std::mutex m_;
    T valor_{};
};

struct ProcesoActivo {
    std::string clave;
    std::unique_ptr<ChildHandle> hijo;  // emptied when the stop terminates the child
    std::uint32_t pid = 0;
};

struct ProgresoDescarga {
    std::uint64_t recibido = 0;
    std::optional<std::uint64_t> total;
    bool terminado = false;
    std::uint32_t intento = 0;
};

struct PaqueteDescargado {
    ActualizacionOfrecida actualizacion;
    std::vector<std::uint8_t> bytes;
};

// Reloads of one window's page after its web process ended.
struct RecargasPagina {
    std::vector<Instante> concedidas;
    bool abandonada = false;  // refused once: never again for this window
};

struct Estado {
    Guardado<std::vector<ProcesoActivo>> procesos_activos;
    std::atomic<bool> apagando{false};
    Guardado<std::map<std::string, std::vector<Instante>>> reinicios_recientes;
    Guardado<std::optional<ActualizacionOfrecida>> disponible;
    Guardado<std::optional<PaqueteDescargado>> descargada;
    Guardado<bool> en_curso{false};
    Guardado<ProgresoDescarga> progreso;
    // Set for good once a quit began: nothing starts the services again.
    std::atomic<bool> saliendo{false};
    Guardado<std::map<std::string, RecargasPagina>> recargas_paginas;  // by window label
};

}  // namespace vantorel
