#pragma once
// Waiting helpers for tests: conditions with an upper bound, coroutines run to
// completion, process liveness.
#include "platform/procesos.hpp"
#include "platform/runtime.hpp"

#include <sys/types.h>

#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace vantorel::prueba {

// Runs an awaitable on `rt` and waits for its result.
template <class T>
T esperar(Runtime& rt, asio::awaitable<T> tarea) {
    std::promise<T> p;
    auto f = p.get_future();
    asio::co_spawn(rt.executor(), std::move(tarea), [&p](std::exception_ptr e, T v) {
        if (e) p.set_exception(e);
        else p.set_value(std::move(v));
    });
    return f.get();
}

inline void esperar(Runtime& rt, asio::awaitable<void> tarea) {
    std::promise<void> p;
    auto f = p.get_future();
    asio::co_spawn(rt.executor(), std::move(tarea), [&p](std::exception_ptr e) {
        if (e) p.set_exception(e);
        else p.set_value();
    });
    f.get();
}

template <class P>
bool esperar_condicion(P pred, std::chrono::milliseconds limite) {
    auto fin = std::chrono::steady_clock::now() + limite;
    while (std::chrono::steady_clock::now() < fin) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pred();
}

// Every event until the stream closes.
inline asio::awaitable<std::vector<ChildEvent>> juntar(ChildEvents ev) {
    std::vector<ChildEvent> v;
    for (;;) {
        auto e = co_await ev->pop();
        if (!e) break;
        v.push_back(std::move(*e));
    }
    co_return v;
}

// The next output line without its line end, or nothing when the stream ends first.
inline asio::awaitable<std::optional<std::string>> siguiente_linea(ChildEvents ev) {
    for (;;) {
        auto e = co_await ev->pop();
        if (!e) break;
        if (e->kind != ChildEvent::Kind::Line) continue;
        auto l = e->bytes;
        while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
        co_return l;
    }
    co_return std::nullopt;
}

// Alive and not a zombie.
inline bool proceso_vivo(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string linea;
    if (!std::getline(stat, linea)) return false;
    auto cierre = linea.rfind(')');
    return cierre != std::string::npos && cierre + 2 < linea.size() && linea[cierre + 2] != 'Z';
}

}  // namespace vantorel::prueba
