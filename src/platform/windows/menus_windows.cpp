// The core's menu models drawn as HMENUs: pop-ups over a window or the
// control window (a tray icon's), a window's menu bar with its accelerators,
// each rebuilt from the model when it changes. What the user chooses goes to
// the core's elegir_item_de_menu for the window the menu was shown for.
#include "platform/windows/com_windows.hpp"
#include "platform/windows/paginas_windows.hpp"
#include "platform/windows/plataforma_windows.hpp"
#include "platform/windows/shell_windows.hpp"
#include "platform/windows/teclas_windows.hpp"
#include "platform/windows/webview2_teclas.hpp"

#include <fmt/format.h>

#include <cmath>

namespace vantorel::windows_backend {
namespace {

// The names Windows writes for the keys that have no character of their own.
constexpr std::pair<const char*, const char*> NOMBRES_DE_TECLAS[] = {
    {"Space", "Espacio"},     {"Enter", "Entrar"},        {"Tab", "Tab"},          {"Backspace", "Retroceso"},
    {"Delete", "Supr"},       {"Insert", "Insert"},       {"Home", "Inicio"},      {"End", "Fin"},
    {"PageUp", "RePág"},      {"PageDown", "AvPág"},      {"Escape", "Esc"},       {"ArrowUp", "Arriba"},
    {"ArrowDown", "Abajo"},   {"ArrowLeft", "Izquierda"}, {"ArrowRight", "Derecha"}, {"NumpadAdd", "Num +"},
    {"NumpadSubtract", "Num -"}, {"NumpadMultiply", "Num *"}, {"NumpadDivide", "Num /"}, {"NumpadDecimal", "Num ."},
    {"NumpadEnter", "Num Entrar"}, {"PrintScreen", "ImprPant"}, {"Pause", "Pausa"},
};

std::string nombre_de_tecla(const std::string& code) {
    if (code.size() == 4 && code.rfind("Key", 0) == 0) return code.substr(3);
    if (code.rfind("Digit", 0) == 0) return code.substr(5);
    if (code.rfind("Numpad", 0) == 0 && code.size() == 7) return "Num " + code.substr(6);
    for (const auto& [c, nombre] : NOMBRES_DE_TECLAS)
        if (code == c) return nombre;
    if (auto t = teclas_windows().find(code); t != teclas_windows().end() && t->second.caracter)
        return utf8(std::wstring(1, t->second.caracter));
    return code;  // F1…F24, and the media keys by their own names
}

// An item's text as a menu reads it: "&" would mark a mnemonic, and a tab
// starts the accelerator's column.
std::wstring texto_de_menu(const std::string& texto) {
    std::wstring r;
    for (wchar_t c : ancho(texto)) {
        if (c == L'&') r += L'&';
        r += c == L'\t' ? L' ' : c;
    }
    return r;
}

}  // namespace

std::string texto_de_atajo(const Shortcut& s) {
    std::string r;
    if (s.modifiers & MODIFICADOR_CONTROL) r += "Ctrl+";
    if (s.modifiers & MODIFICADOR_ALT) r += "Alt+";
    if (s.modifiers & MODIFICADOR_SHIFT) r += "Shift+";
    if (s.modifiers & MODIFICADOR_SUPER) r += "Win+";
    return r + nombre_de_tecla(s.code);
}

// --- drawing -----------------------------------------------------------------------

MenuDibujado::MenuDibujado(const NodoMenu& raiz, bool barra, UINT primer_id) : siguiente_(primer_id) {
    menu_ = barra ? ::CreateMenu() : ::CreatePopupMenu();
    if (!menu_) return;
    for (const auto& h : raiz.hijos) agregar(menu_, h);
}

MenuDibujado::~MenuDibujado() {
    if (menu_) ::DestroyMenu(menu_);  // its submenus with it
    for (HBITMAP b : mapas_) ::DeleteObject(b);
}

std::shared_ptr<NodoMenu> MenuDibujado::item(UINT id) const {
    auto it = items_.find(id);
    return it == items_.end() ? nullptr : it->second;
}

void MenuDibujado::agregar(HMENU destino, const std::shared_ptr<NodoMenu>& n) {
    if (n->tipo == TipoNodo::Predefinido && n->predefinido == "Separator") {
        ::AppendMenuW(destino, MF_SEPARATOR, 0, nullptr);
        return;
    }
    MENUITEMINFOW m{};
    m.cbSize = sizeof m;
    m.fMask = MIIM_STRING | MIIM_STATE | MIIM_FTYPE;
    m.fType = MFT_STRING;
    m.fState = n->habilitado ? MFS_ENABLED : MFS_DISABLED;
    std::wstring texto = texto_de_menu(texto_visible(*n));
    if (n->contenedor()) {
        HMENU sub = ::CreatePopupMenu();
        for (const auto& h : n->hijos) agregar(sub, h);
        m.fMask |= MIIM_SUBMENU;
        m.hSubMenu = sub;
    } else {
        const UINT id = siguiente_++;
        items_[id] = n;
        m.fMask |= MIIM_ID;
        m.wID = id;
        if (n->tipo == TipoNodo::Marcable && n->marcado) m.fState |= MFS_CHECKED;
        if (n->tipo == TipoNodo::ConIcono && n->icono) {
            if (HBITMAP b = mapa_de_bits(*n->icono, ::GetSystemMetrics(SM_CXSMICON))) {
                mapas_.push_back(b);
                m.fMask |= MIIM_BITMAP;
                m.hbmpItem = b;
            }
        }
        // The predefined ones only show theirs: the view or the window does the work.
        if (n->tipo == TipoNodo::Predefinido) {
            if (const Predefinido* p = predefinido(n->predefinido); p && p->atajo) texto += L"\t" + ancho(p->atajo);
        } else if (n->acelerador) {
            if (auto s = acelerador_de_menu(*n->acelerador)) {
                texto += L"\t" + ancho(texto_de_atajo(*s));
                auto t = teclas_windows().find(s->code);
                // The system's accelerators have no Windows key.
                if (n->habilitado && t != teclas_windows().end() && !(s->modifiers & MODIFICADOR_SUPER)) {
                    BYTE banderas = FVIRTKEY;
                    if (s->modifiers & MODIFICADOR_CONTROL) banderas |= FCONTROL;
                    if (s->modifiers & MODIFICADOR_ALT) banderas |= FALT;
                    if (s->modifiers & MODIFICADOR_SHIFT) banderas |= FSHIFT;
                    aceleradores_.push_back(ACCEL{banderas, static_cast<WORD>(vk_de(t->second)), static_cast<WORD>(id)});
                }
            }
        }
    }
    m.dwTypeData = texto.data();
    ::InsertMenuItemW(destino, ::GetMenuItemCount(destino), TRUE, &m);
}

// --- pop-ups -------------------------------------------------------------------------

void PaginasWindows::mostrar_emergente(HWND dueno, const std::string& label, const NodoMenu& raiz, POINT donde) {
    MenuDibujado dibujo(raiz, false);
    if (!dibujo.menu()) return;
    ++menus_abiertos_;
    // Without it the menu does not close when the user clicks elsewhere.
    ::SetForegroundWindow(dueno);
    const UINT elegido = static_cast<UINT>(
        ::TrackPopupMenuEx(dibujo.menu(), TPM_RETURNCMD | TPM_RIGHTBUTTON, donde.x, donde.y, dueno, nullptr));
    ::PostMessageW(dueno, WM_NULL, 0, 0);
    --menus_abiertos_;
    if (auto item = dibujo.item(elegido)) elegir_item_de_menu(shell_, label, item);
    rehacer_si_se_puede();
}

Resultado<void> PaginasWindows::popup_menu(const std::string& label, std::shared_ptr<NodoMenu> root,
                                           std::optional<PixelPoint> at) {
    HWND hwnd = shell_.hwnd_de(label);
    if (!hwnd) return fallo(SIN_VENTANA);
    POINT donde{};
    if (at) {
        const double escala = ::GetDpiForWindow(hwnd) / 96.0;
        donde = {static_cast<LONG>(std::lround(at->x * escala)), static_cast<LONG>(std::lround(at->y * escala))};
        ::ClientToScreen(hwnd, &donde);
    } else {
        ::GetCursorPos(&donde);
    }
    // The menu runs a loop of its own: the command answers first.
    shell_.run_modal_later([this, label, root, donde] {
        if (HWND h = shell_.hwnd_de(label)) mostrar_emergente(h, label, *root, donde);
    });
    return {};
}

// --- window bars -----------------------------------------------------------------------

void PaginasWindows::dibujar_barra(const std::string& label, Barra& b) {
    auto nuevo = std::make_unique<MenuDibujado>(*b.raiz, true);
    HACCEL atajos = nullptr;
    if (const auto& a = nuevo->aceleradores(); !a.empty())
        atajos = ::CreateAcceleratorTableW(const_cast<ACCEL*>(a.data()), static_cast<int>(a.size()));
    ::SetMenu(b.hwnd, nuevo->menu());
    ::DrawMenuBar(b.hwnd);
    soltar_barra(b, false);
    b.dibujo = std::move(nuevo);
    b.atajos = atajos;
    // The bar takes its height from the client area: the view fits what is left.
    shell_.ajustar_vista_de(label);
}

void PaginasWindows::soltar_barra(Barra& b, bool quitar_de_la_ventana) {
    if (quitar_de_la_ventana && ::IsWindow(b.hwnd)) {
        ::SetMenu(b.hwnd, nullptr);
        ::DrawMenuBar(b.hwnd);
    }
    b.dibujo.reset();
    if (b.atajos) ::DestroyAcceleratorTable(b.atajos);
    b.atajos = nullptr;
}

Resultado<void> PaginasWindows::set_window_menu(const std::string& label, std::shared_ptr<NodoMenu> root) {
    HWND hwnd = shell_.hwnd_de(label);
    if (!hwnd) return fallo(SIN_VENTANA);
    if (!root) {
        quitar_barra(label);
        return {};
    }
    Barra& b = barras_[label];
    b.hwnd = hwnd;
    b.raiz = std::move(root);
    if (menu_en_uso()) {
        rehacer_pendiente_ = true;
        return {};
    }
    dibujar_barra(label, b);
    return {};
}

void PaginasWindows::menus_changed() {
    rehacer_pendiente_ = true;
    rehacer_si_se_puede();
}

// A menu being tracked is never swapped under the user: the bars wait for it
// to close. Pop-ups and tray menus are drawn anew each time they open.
void PaginasWindows::rehacer_si_se_puede() {
    if (!rehacer_pendiente_ || menu_en_uso()) return;
    rehacer_pendiente_ = false;
    for (auto& [label, b] : barras_) dibujar_barra(label, b);
}

void PaginasWindows::menu_de_barra(HWND hwnd, bool abierto) {
    if (abierto)
        barras_en_uso_.insert(hwnd);
    else
        barras_en_uso_.erase(hwnd);
    rehacer_si_se_puede();
}

bool PaginasWindows::atajo(MSG& msg) {
    if (barras_.empty() || !msg.hwnd || (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN)) return false;
    HWND raiz = ::GetAncestor(msg.hwnd, GA_ROOT);
    for (auto& [label, b] : barras_) {
        if (b.hwnd != raiz || !b.atajos) continue;
        ++menus_abiertos_;  // its table stays while it is being read
        const bool hecho = ::TranslateAcceleratorW(raiz, b.atajos, &msg) != 0;
        --menus_abiertos_;
        rehacer_si_se_puede();
        return hecho;
    }
    return false;
}

void PaginasWindows::escuchar_teclas(const std::string& label, webview2::ICoreWebView2Controller* controlador) {
    namespace wv2 = webview2;
    EventRegistrationToken t{};
    con_llamada<wv2::ICoreWebView2AcceleratorKeyPressedEventHandler, wv2::ICoreWebView2Controller*,
                wv2::ICoreWebView2AcceleratorKeyPressedEventArgs*>(
        [w = shell_.weak_from_this(), label](wv2::ICoreWebView2Controller*,
                                             wv2::ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
            auto s = w.lock();
            auto* paginas = s ? static_cast<PaginasWindows*>(s->page_natives()) : nullptr;
            wv2::COREWEBVIEW2_KEY_EVENT_KIND tipo{};
            UINT tecla = 0;
            INT lp = 0;
            if (!paginas || !args || FAILED(args->get_KeyEventKind(&tipo)) || FAILED(args->get_VirtualKey(&tecla)))
                return S_OK;
            if (tipo != wv2::COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN && tipo != wv2::COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN)
                return S_OK;
            args->get_KeyEventLParam(&lp);
            // The key as the window's own loop would have seen it.
            MSG m{};
            m.hwnd = s->hwnd_de(label);
            m.message = tipo == wv2::COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN ? WM_KEYDOWN : WM_SYSKEYDOWN;
            m.wParam = tecla;
            m.lParam = lp;
            if (m.hwnd && paginas->atajo(m)) args->put_Handled(TRUE);
            return S_OK;
        },
        [&](auto* h) { return controlador->add_AcceleratorKeyPressed(h, &t); });
}

void PaginasWindows::al_comando(const std::string& label, UINT id) {
    auto it = barras_.find(label);
    if (it == barras_.end() || !it->second.dibujo) return;
    if (auto item = it->second.dibujo->item(id)) elegir_item_de_menu(shell_, label, item);
}

void PaginasWindows::quitar_barra(const std::string& label) {
    auto it = barras_.find(label);
    if (it == barras_.end()) return;
    soltar_barra(it->second, true);
    barras_.erase(it);
    shell_.ajustar_vista_de(label);
    rehacer_si_se_puede();  // what waited for its menu, if it had one open
}

}  // namespace vantorel::windows_backend
