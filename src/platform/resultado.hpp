/*
 * A function returns its value or a `Fallo`, and both convert implicitly, so `return fallo(...)`
 * works whatever `T` is. Callers test the result first and only then read the value or `error()`.
 */
#pragma once
// A value or an error text: the subset of std::expected the launcher uses, so
// it can become an alias once the toolchain has it.
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace vantorel {

struct Fallo {
    std::string texto;
};

inline Fallo fallo(std::string texto) { return Fallo{std::move(texto)}; }

template <class T>
class [[nodiscard]] Resultado {
public:
    // Alternatives are chosen by position, so index 0 means success even when `T` is itself a
    // string.
    Resultado(T valor) : v_(std::in_place_index<0>, std::move(valor)) {}
    Resultado(Fallo f) : v_(std::in_place_index<1>, std::move(f)) {}

    bool has_value() const { return v_.index() == 0; }
    explicit operator bool() const { return has_value(); }
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    // Throws `std::bad_variant_access` when the result holds a value.
    const std::string& error() const { return std::get<1>(v_).texto; }

private:
    std::variant<T, Fallo> v_;
};

template <>
class [[nodiscard]] Resultado<void> {
public:
    Resultado() = default;
    Resultado(Fallo f) : f_(std::move(f)) {}

    bool has_value() const { return !f_.has_value(); }
    explicit operator bool() const { return has_value(); }
    // Requires a failed result: dereferencing the empty optional is undefined behaviour.
    const std::string& error() const { return f_->texto; }

private:
    // Empty means success, which is why `return {};` reports it.
    std::optional<Fallo> f_;
};

}  // namespace vantorel
