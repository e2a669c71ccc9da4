#pragma once
// Numbered handles to what the pages make: images, menus and their items, a
// backend's tray icons, and whatever other kind comes later (any core value
// fits). Each handle belongs to the window whose page made it: another
// window's page cannot use it, and it goes with that page.
//
// One mutex guards the table, so any thread may use it (the GTK backend uses
// it from the UI thread only). A value that leaves the table is dropped after
// the lock is released: what it destroys on its way out may look at the table.
#include "platform/resultado.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <vector>

namespace vantorel {

class TablaRecursos {
public:
    // The value's kind is its type. A type with `rid` and `dueno` members
    // learns its handle and owner here.
    template <class T>
    std::uint32_t guardar(const std::string& dueno, std::shared_ptr<T> valor) {
        std::lock_guard lock(m_);
        const std::uint32_t rid = ++ultimo_;
        if constexpr (requires {
                          valor->rid = rid;
                          valor->dueno = dueno;
                      }) {
            valor->rid = rid;
            valor->dueno = dueno;
        }
        entradas_.emplace(rid, Entrada{dueno, std::type_index(typeid(T)), std::move(valor)});
        return rid;
    }

    // The handle `rid` of `label`'s page, when it is of kind T; `que` names the
    // kind in the error ("una imagen").
    template <class T>
    Resultado<std::shared_ptr<T>> tomar(const std::string& label, std::uint64_t rid, std::string_view que) const {
        std::lock_guard lock(m_);
        auto it = entradas_.find(rid);
        if (it == entradas_.end() || it->second.dueno != label) return fallo(no_hay(rid));
        if (it->second.tipo != std::type_index(typeid(T)))
            return fallo("El recurso " + std::to_string(rid) + " no es " + std::string(que) + ".");
        return std::static_pointer_cast<T>(it->second.valor);
    }

    // Every handle of kind T, of every window, in the order they were made.
    template <class T>
    std::vector<std::shared_ptr<T>> todos() const {
        std::lock_guard lock(m_);
        std::vector<std::shared_ptr<T>> r;
        for (const auto& [rid, e] : entradas_)
            if (e.tipo == std::type_index(typeid(T))) r.push_back(std::static_pointer_cast<T>(e.valor));
        return r;
    }

    // False when `label`'s page has no such handle. The value lives on where
    // something else still holds it (a menu in another menu).
    bool cerrar(const std::string& label, std::uint64_t rid);
    // The page of `label` is gone: all of its handles go.
    void olvidar(const std::string& label);
    void vaciar();

    // "No hay ningún recurso con el número N."
    static std::string no_hay(std::uint64_t rid);

private:
    struct Entrada {
        std::string dueno;
        std::type_index tipo;
        std::shared_ptr<void> valor;
    };
    mutable std::mutex m_;
    std::map<std::uint64_t, Entrada> entradas_;
    std::uint32_t ultimo_ = 0;
};

}  // namespace vantorel
