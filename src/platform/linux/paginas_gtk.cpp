#include "platform/linux/paginas_gtk.hpp"

#include "platform/linux/bandeja_gtk.hpp"

#include <algorithm>

namespace vantorel::linux_backend {

BandejaPagina::BandejaPagina() = default;
BandejaPagina::~BandejaPagina() = default;

EstadoPaginas::~EstadoPaginas() { vaciar(); }

std::uint32_t EstadoPaginas::guardar(const std::string& dueno, Recurso r) {
    const std::uint32_t rid = ++ultimo_recurso_;
    std::visit(
        [&](auto& p) {
            if constexpr (requires { p->rid; }) {
                p->rid = rid;
                p->dueno = dueno;
            }
        },
        r);
    recursos_.emplace(rid, Entrada{dueno, std::move(r)});
    return rid;
}

bool EstadoPaginas::cerrar(const std::string& label, std::uint64_t rid) {
    auto it = recursos_.find(rid);
    if (it == recursos_.end() || it->second.dueno != label) return false;
    // Out of the table before it goes: a tray icon goes with its handle (menus
    // and images live on where they are in use).
    Recurso r = std::move(it->second.recurso);
    recursos_.erase(it);
    return true;
}

std::vector<std::shared_ptr<BandejaPagina>> EstadoPaginas::bandejas() {
    std::vector<std::shared_ptr<BandejaPagina>> r;
    for (auto& [rid, e] : recursos_)
        if (auto* b = std::get_if<std::shared_ptr<BandejaPagina>>(&e.recurso)) r.push_back(*b);
    return r;
}

std::uint64_t EstadoPaginas::escuchar(const std::string& label, const std::string& evento, std::uint64_t canal) {
    const std::uint64_t id = ++ultimo_oyente_;
    oyentes_.push_back(Oyente{id, label, evento, canal});
    return id;
}

void EstadoPaginas::dejar_de_escuchar(const std::string& label, const std::string& evento, std::uint64_t id) {
    std::erase_if(oyentes_, [&](const Oyente& o) { return o.id == id && o.label == label && o.evento == evento; });
}

std::vector<Oyente> EstadoPaginas::oyentes(const std::string& evento, const std::string* solo_label) const {
    std::vector<Oyente> r;
    for (const auto& o : oyentes_)
        if (o.evento == evento && (!solo_label || o.label == *solo_label)) r.push_back(o);
    return r;
}

void EstadoPaginas::quitar_oyente(std::uint64_t id) {
    std::erase_if(oyentes_, [&](const Oyente& o) { return o.id == id; });
}

void EstadoPaginas::olvidar(const std::string& label) {
    std::erase_if(oyentes_, [&](const Oyente& o) { return o.label == label; });
    quitar_barra(*this, label);
    std::vector<GtkWidget*> emergentes;
    for (const auto& v : vistas)
        if (v.emergente && v.label == label) emergentes.push_back(v.contenedor);
    for (GtkWidget* w : emergentes) gtk_widget_destroy(w);
    // Out of the table first: what they destroy on their way out may look at it.
    std::vector<Recurso> idos;
    for (auto it = recursos_.begin(); it != recursos_.end();) {
        if (it->second.dueno == label) {
            idos.push_back(std::move(it->second.recurso));
            it = recursos_.erase(it);
        } else {
            ++it;
        }
    }
    idos.clear();
}

void EstadoPaginas::vaciar() {
    oyentes_.clear();
    std::vector<std::string> con_barra;
    for (const auto& [label, menu] : menus_de_ventana) con_barra.push_back(label);
    for (const auto& label : con_barra) quitar_barra(*this, label);
    std::vector<GtkWidget*> resto;
    for (const auto& v : vistas)
        if (v.emergente) resto.push_back(v.contenedor);
    for (GtkWidget* w : resto) gtk_widget_destroy(w);
    std::map<std::uint64_t, Entrada> idos;
    idos.swap(recursos_);
    idos.clear();
}

}  // namespace vantorel::linux_backend
