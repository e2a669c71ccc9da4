/*
 * Registers shortcuts, assembles the null platform and lets window work run against the in-memory
 * shell. with_window builds a short-lived VentanaNula that keeps no window state of its own: it
 * reads and changes the ShellNulo's public members under the shell's mutex, so a test sees the
 * effects there and can prepare the answers.
 */
#include "platform/nulo/plataforma_nula.hpp"

#include <algorithm>

namespace vantorel::nulo {

// Two equal shortcuts cannot be held at once: the second registration fails and leaves the list as
// it was, until the first is unregistered.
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

namespace {

// A window of the null shell as the pages' window commands see it.
class VentanaNula : public NativeWindow {
public:
    // Holds the shell by reference, so it must not outlive it.
    VentanaNula(ShellNulo& s, std::string label) : s_(s), label_(std::move(label)) {}

    Resultado<void> act(WindowAction a) override {
        std::lock_guard lock(s_.m);
        // operator[] would add an empty window for an unknown label; with_window keeps that from
        // happening by checking the label first.
        auto& v = s_.ventanas[label_];
        switch (a) {
            case WindowAction::Minimize: s_.banderas.insert({label_, WindowFlag::Minimized}); break;
            case WindowAction::Close: s_.llamadas.push_back("close:" + label_); break;
            case WindowAction::ToggleMaximize: v.maximizada = !v.maximizada; break;
            case WindowAction::TitleBarDoubleClick:
                // Resizable is looked up in `banderas`, not in the creation options, so a double
                // click does nothing until a test inserts that flag.
                if (s_.banderas.count({label_, WindowFlag::Resizable})) v.maximizada = !v.maximizada;
                break;
            case WindowAction::StartDragging: s_.llamadas.push_back("drag:" + label_); break;
            case WindowAction::ToggleDevtools: s_.llamadas.push_back("devtools:" + label_); break;
        }
        return {};
    }
    bool flag(WindowFlag f) override {
        std::lock_guard lock(s_.m);
        const auto& v = s_.ventanas[label_];
        if (f == WindowFlag::Visible) return v.visible;
        if (f == WindowFlag::Maximized) return v.maximizada;
        if (f == WindowFlag::Decorated) return v.opciones.decorations;
        return s_.banderas.count({label_, f}) > 0;
    }
    Resultado<PixelPoint> place(WindowPlace p) override {
        std::lock_guard lock(s_.m);
        if (p == WindowPlace::Cursor) return s_.cursor;
        return PixelPoint{};
    }
    Resultado<PixelSize> extent(WindowExtent) override {
        std::lock_guard lock(s_.m);
        // The size asked for at creation, or 800 by 600 when none was given; it is the same for
        // every kind of extent.
        auto t = s_.ventanas[label_].opciones.inner_size.value_or(LogicalSize{800, 600});
        return PixelSize{static_cast<int>(t.width), static_cast<int>(t.height)};
    }
    int scale_factor() override { return 1; }
    std::string title() override {
        std::lock_guard lock(s_.m);
        return s_.ventanas[label_].opciones.title;
    }
    // Must not take the lock itself, since primary_monitor does and the mutex is not recursive.
    Resultado<std::optional<MonitorInfo>> current_monitor() override { return primary_monitor(); }
    std::optional<MonitorInfo> primary_monitor() override {
        std::lock_guard lock(s_.m);
        if (s_.monitores.empty()) return std::nullopt;
        return s_.monitores.front();
    }
    std::vector<MonitorInfo> monitors() override {
        std::lock_guard lock(s_.m);
        return s_.monitores;
    }
    std::optional<MonitorInfo> monitor_at(double x, double y) override {
        std::lock_guard lock(s_.m);
        // The right and bottom edges are exclusive: on a 1920-wide monitor at 0, x = 1919 is
        // inside and x = 1920 is not. A point on no monitor falls back to the first one.
        for (const auto& m : s_.monitores)
            if (x >= m.position.x && y >= m.position.y && x < m.position.x + m.size.width &&
                y < m.position.y + m.size.height)
                return m;
        if (s_.monitores.empty()) return std::nullopt;
        return s_.monitores.front();
    }
    Resultado<void> set_cursor_grab(bool grab) override {
        std::lock_guard lock(s_.m);
        s_.puntero_atrapado = grab;
        return {};
    }
    Resultado<void> set_cursor_position(int x, int y) override {
        std::lock_guard lock(s_.m);
        s_.cursor = {x, y};
        return {};
    }

private:
    ShellNulo& s_;
    std::string label_;
};

}  // namespace

Resultado<std::string> ShellNulo::with_window(const std::string& label, WindowWork work) {
    // has_window has released the mutex by the time `work` runs. It must be free then, because the
    // window's methods lock it themselves. For an unknown label `work` still runs, with a null
    // pointer.
    if (!has_window(label)) return work(nullptr);
    // Lives on the stack, so `work` must not keep the pointer after it returns.
    VentanaNula v(*this, label);
    return work(&v);
}

}  // namespace vantorel::nulo
