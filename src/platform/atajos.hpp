#pragma once
// Global-shortcut facility: system-wide key combinations, reported on press and
// release with the shortcut's identifier.
#include "platform/resultado.hpp"

#include <cstdint>
#include <functional>
#include <string>

namespace vantorel {

enum Modificador : std::uint32_t {
    MODIFICADOR_ALT = 1u << 0,
    MODIFICADOR_CONTROL = 1u << 1,
    MODIFICADOR_SHIFT = 1u << 2,
    MODIFICADOR_SUPER = 1u << 3,
};

// A parsed shortcut: modifier bits and one key, named by its W3C UI Events
// `code` value ("KeyK", "Digit1", "F5", "NumpadAdd", "ArrowUp", ...).
struct Shortcut {
    std::uint32_t modifiers = 0;
    std::string code;

    // Depends only on the modifiers and the key.
    std::uint32_t id() const {
        std::uint32_t h = 2166136261u;  // FNV-1a
        auto mezclar = [&](unsigned char c) { h = (h ^ c) * 16777619u; };
        for (int i = 0; i < 4; ++i) mezclar(static_cast<unsigned char>(modifiers >> (8 * i)));
        for (char c : code) mezclar(static_cast<unsigned char>(c));
        return h;
    }
    bool operator==(const Shortcut&) const = default;
};

class GlobalShortcuts {
public:
    // Called on the facility's own thread; must return at once.
    using Handler = std::function<void(std::uint32_t id, bool pressed)>;
    virtual ~GlobalShortcuts() = default;
    virtual void set_handler(Handler handler) = 0;
    // An error when the key has no mapping here or another program holds the combination.
    virtual Resultado<void> register_shortcut(const Shortcut& shortcut) = 0;
    virtual Resultado<void> unregister_shortcut(const Shortcut& shortcut) = 0;
};

}  // namespace vantorel
