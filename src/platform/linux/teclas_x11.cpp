#include "platform/linux/teclas_x11.hpp"

#include <X11/X.h>
#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#include <fmt/format.h>

namespace vantorel::linux_backend {

const std::unordered_map<std::string, TeclaX11>& teclas_x11() {
    static const auto tabla = [] {
        std::unordered_map<std::string, TeclaX11> t;
        for (int i = 0; i < 26; ++i) t[std::string("Key") + char('A' + i)] = {XK_a + KeySym(i), ""};
        for (int i = 0; i < 10; ++i) {
            t["Digit" + std::to_string(i)] = {XK_0 + KeySym(i), ""};
            t["Numpad" + std::to_string(i)] = {XK_KP_0 + KeySym(i), ""};
        }
        // Usual keymaps give F13-F24 other keysyms (XF86Tools, XF86Launch5, ...),
        // but the physical keys keep their XKB names.
        for (int i = 1; i <= 24; ++i) t[fmt::format("F{}", i)] = {XK_F1 + KeySym(i - 1), fmt::format("FK{:02}", i)};
        const std::pair<const char*, KeySym> nombradas[] = {
            {"Backquote", XK_grave},
            {"Backslash", XK_backslash},
            {"BracketLeft", XK_bracketleft},
            {"BracketRight", XK_bracketright},
            {"Comma", XK_comma},
            {"Equal", XK_equal},
            {"Minus", XK_minus},
            {"Period", XK_period},
            {"Quote", XK_apostrophe},
            {"Semicolon", XK_semicolon},
            {"Slash", XK_slash},
            {"Backspace", XK_BackSpace},
            {"CapsLock", XK_Caps_Lock},
            {"Enter", XK_Return},
            {"Space", XK_space},
            {"Tab", XK_Tab},
            {"Delete", XK_Delete},
            {"Insert", XK_Insert},
            {"NumLock", XK_Num_Lock},
            {"ScrollLock", XK_Scroll_Lock},
            {"PrintScreen", XK_Print},
            {"Home", XK_Home},
            {"End", XK_End},
            {"PageUp", XK_Page_Up},
            {"PageDown", XK_Page_Down},
            {"ArrowUp", XK_Up},
            {"ArrowDown", XK_Down},
            {"ArrowLeft", XK_Left},
            {"ArrowRight", XK_Right},
            {"Escape", XK_Escape},
            {"Pause", XK_Pause},
            {"NumpadAdd", XK_KP_Add},
            {"NumpadDecimal", XK_KP_Decimal},
            {"NumpadDivide", XK_KP_Divide},
            {"NumpadEnter", XK_KP_Enter},
            {"NumpadEqual", XK_KP_Equal},
            {"NumpadMultiply", XK_KP_Multiply},
            {"NumpadSubtract", XK_KP_Subtract},
            {"AudioVolumeUp", XF86XK_AudioRaiseVolume},
            {"AudioVolumeDown", XF86XK_AudioLowerVolume},
            {"AudioVolumeMute", XF86XK_AudioMute},
            {"MediaPlay", XF86XK_AudioPlay},
            {"MediaPause", XF86XK_AudioPause},
            {"MediaPlayPause", XF86XK_AudioPlay},
            {"MediaStop", XF86XK_AudioStop},
            {"MediaTrackNext", XF86XK_AudioNext},
            {"MediaTrackPrevious", XF86XK_AudioPrev},
        };
        for (const auto& [code, keysym] : nombradas) t[code] = {keysym, ""};
        return t;
    }();
    return tabla;
}

}  // namespace vantorel::linux_backend
