/*
 * Parses accelerator texts such as "Ctrl+Shift+K" into a set of modifier bits and one W3C key
 * code. Two fixed tables, keyed by upper-case name, do the recognising: each part between "+"
 * signs is tried as a modifier first and as a key second. The menu variant runs the same parser
 * and then refuses some of its results. The list of possible codes is drawn from the same key
 * table, so it follows whatever names are added there.
 */
#include "shortcuts/acelerador.hpp"

#include "shell/texto.hpp"

#include <fmt/format.h>

#include <map>
#include <set>
#include <string>

namespace vantorel {
namespace {

// Changes a–z only and leaves other bytes alone, so the result does not depend on the locale and
// UTF-8 text passes through unharmed.
std::string mayusculas(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return r;
}

// Returns a view into the text it was given, not a copy, so the result lives only as long as that
// text.
std::string_view recortar(std::string_view s) {
    s = texto::recortar_final(s);
    auto piezas = texto::partir_en_espacios(s);  // the first one starts after the leading white space
    // Text made only of white space has no pieces; front() below needs at least one.
    if (piezas.empty()) return {};
    return s.substr(static_cast<std::size_t>(piezas.front().data() - s.data()));
}

// CMD alone means the Super key, while the either-or names such as CMDORCTRL mean Control. Names
// must be entered in upper case, because the lookup uses the output of mayusculas.
const std::map<std::string, std::uint32_t>& modificadores() {
    static const std::map<std::string, std::uint32_t> m{
        {"ALT", MODIFICADOR_ALT},
        {"OPTION", MODIFICADOR_ALT},
        {"CTRL", MODIFICADOR_CONTROL},
        {"CONTROL", MODIFICADOR_CONTROL},
        {"CMDORCTRL", MODIFICADOR_CONTROL},
        {"CMDORCONTROL", MODIFICADOR_CONTROL},
        {"COMMANDORCTRL", MODIFICADOR_CONTROL},
        {"COMMANDORCONTROL", MODIFICADOR_CONTROL},
        {"SHIFT", MODIFICADOR_SHIFT},
        {"SUPER", MODIFICADOR_SUPER},
        {"CMD", MODIFICADOR_SUPER},
        {"COMMAND", MODIFICADOR_SUPER},
        {"META", MODIFICADOR_SUPER},
    };
    return m;
}

// Upper-case key name → W3C `code`.
const std::map<std::string, std::string>& teclas() {
    // Built once, on the first call, and then shared by the lookup and by codigos_de_tecla.
    static const std::map<std::string, std::string> t = [] {
        std::map<std::string, std::string> m;
        for (char c = 'A'; c <= 'Z'; ++c) {
            std::string code = std::string("Key") + c;
            m[std::string(1, c)] = code;
            m["KEY" + std::string(1, c)] = code;
        }
        for (char c = '0'; c <= '9'; ++c) {
            m[std::string(1, c)] = std::string("Digit") + c;
            m["DIGIT" + std::string(1, c)] = std::string("Digit") + c;
            // The number pad has codes of its own: "5" gives Digit5, but "Num5" gives Numpad5.
            m["NUM" + std::string(1, c)] = std::string("Numpad") + c;
            m["NUMPAD" + std::string(1, c)] = std::string("Numpad") + c;
        }
        for (int f = 1; f <= 24; ++f) m["F" + std::to_string(f)] = "F" + std::to_string(f);
        const std::pair<const char*, const char*> otras[] = {
            {"`", "Backquote"}, {"BACKQUOTE", "Backquote"}, {"\\", "Backslash"}, {"BACKSLASH", "Backslash"},
            {"[", "BracketLeft"}, {"BRACKETLEFT", "BracketLeft"}, {"]", "BracketRight"},
            {"BRACKETRIGHT", "BracketRight"}, {",", "Comma"}, {"COMMA", "Comma"}, {"=", "Equal"},
            {"EQUAL", "Equal"}, {"-", "Minus"}, {"MINUS", "Minus"}, {".", "Period"}, {"PERIOD", "Period"},
            {"'", "Quote"}, {"QUOTE", "Quote"}, {";", "Semicolon"}, {"SEMICOLON", "Semicolon"}, {"/", "Slash"},
            {"SLASH", "Slash"}, {"BACKSPACE", "Backspace"}, {"CAPSLOCK", "CapsLock"}, {"ENTER", "Enter"}, {"RETURN", "Enter"},
            {"SPACE", "Space"}, {"TAB", "Tab"}, {"DELETE", "Delete"}, {"DEL", "Delete"}, {"INSERT", "Insert"},
            {"NUMLOCK", "NumLock"}, {"SCROLLLOCK", "ScrollLock"}, {"PRINTSCREEN", "PrintScreen"},
            {"HOME", "Home"}, {"END", "End"}, {"PAGEUP", "PageUp"}, {"PAGEDOWN", "PageDown"},
            {"UP", "ArrowUp"}, {"ARROWUP", "ArrowUp"}, {"DOWN", "ArrowDown"}, {"ARROWDOWN", "ArrowDown"},
            {"LEFT", "ArrowLeft"}, {"ARROWLEFT", "ArrowLeft"}, {"RIGHT", "ArrowRight"},
            {"ARROWRIGHT", "ArrowRight"}, {"ESC", "Escape"}, {"ESCAPE", "Escape"}, {"PAUSE", "Pause"},
            {"PAUSEBREAK", "Pause"}, {"NUMADD", "NumpadAdd"}, {"NUMPLUS", "NumpadAdd"},
            {"NUMPADADD", "NumpadAdd"}, {"NUMPADPLUS", "NumpadAdd"}, {"NUMDECIMAL", "NumpadDecimal"},
            {"NUMPADDECIMAL", "NumpadDecimal"}, {"NUMDIVIDE", "NumpadDivide"}, {"NUMPADDIVIDE", "NumpadDivide"},
            {"NUMENTER", "NumpadEnter"}, {"NUMPADENTER", "NumpadEnter"}, {"NUMEQUAL", "NumpadEqual"},
            {"NUMPADEQUAL", "NumpadEqual"}, {"NUMMULTIPLY", "NumpadMultiply"},
            {"NUMPADMULTIPLY", "NumpadMultiply"}, {"NUMSUBTRACT", "NumpadSubtract"},
            {"NUMPADSUBTRACT", "NumpadSubtract"}, {"VOLUMEUP", "AudioVolumeUp"},
            {"AUDIOVOLUMEUP", "AudioVolumeUp"}, {"VOLUMEDOWN", "AudioVolumeDown"},
            {"AUDIOVOLUMEDOWN", "AudioVolumeDown"}, {"VOLUMEMUTE", "AudioVolumeMute"},
            {"AUDIOVOLUMEMUTE", "AudioVolumeMute"}, {"MEDIAPLAY", "MediaPlay"}, {"MEDIAPAUSE", "MediaPause"},
            {"MEDIAPLAYPAUSE", "MediaPlayPause"}, {"MEDIASTOP", "MediaStop"},
            {"MEDIATRACKNEXT", "MediaTrackNext"}, {"MEDIATRACKPREV", "MediaTrackPrevious"},
            {"MEDIATRACKPREVIOUS", "MediaTrackPrevious"},
        };
        // Several names may lead to one code, as ESC and ESCAPE do. A name repeated in the list
        // would take its last code.
        for (auto& [nombre, code] : otras) m[nombre] = code;
        return m;
    }();
    return t;
}

// The lookup ignores case, but the error quotes the name as it was written.
Resultado<std::string> tecla(std::string_view nombre) {
    auto it = teclas().find(mayusculas(nombre));
    if (it == teclas().end()) return fallo(fmt::format("tecla no reconocida «{}»", nombre));
    return it->second;
}

}  // namespace

Resultado<Shortcut> parsear_acelerador(std::string_view texto) {
    // Without a "+" the whole text must be a key name. It is looked up as it stands, without
    // trimming, and a lone modifier such as "Ctrl" fails as an unknown key.
    if (texto.find('+') == std::string_view::npos) {
        auto t = tecla(texto);
        if (!t) return fallo(t.error());
        return Shortcut{0, *t};
    }
    Shortcut s;
    bool con_tecla = false;
    std::size_t inicio = 0;
    // For "Ctrl+Shift+K" the first two passes add the Control and Shift bits, and the third sets
    // KeyK and leaves the loop because no "+" follows.
    for (;;) {
        auto fin = texto.find('+', inicio);
        auto parte = recortar(texto.substr(inicio, fin == std::string_view::npos ? fin : fin - inicio));
        // Catches "Ctrl++K", a leading "+" and a trailing one. The plus sign therefore cannot name
        // a key itself; "NumAdd" is the way to write the one on the number pad.
        if (parte.empty()) return fallo("hay una parte vacía entre los «+»");
        // Once a key has been read nothing may follow, so "K+Ctrl" and "Ctrl+K+L" are both refused
        // here.
        if (con_tecla) return fallo(fmt::format("formato inválido: «{}» viene después de la tecla", parte));
        if (auto m = modificadores().find(mayusculas(parte)); m != modificadores().end()) {
            // Repeating a modifier changes nothing, since its bit is already set.
            s.modifiers |= m->second;
        } else {
            auto t = tecla(parte);
            if (!t) return fallo(t.error());
            s.code = *t;
            con_tecla = true;
        }
        if (fin == std::string_view::npos) break;
        // After a trailing "+" this equals the length of the text, where substr still returns an
        // empty view; the next pass then reports the empty part.
        inicio = fin + 1;
    }
    // Reached by texts such as "Ctrl+Shift", where every part was a modifier.
    if (!con_tecla) return fallo("formato inválido: falta la tecla después de los modificadores");
    return s;
}

std::vector<std::string> codigos_de_tecla() {
    // The set merges the codes that several names share and leaves the result in alphabetical
    // order.
    std::set<std::string> codigos;
    for (const auto& [nombre, code] : teclas()) codigos.insert(code);
    return {codigos.begin(), codigos.end()};
}

Resultado<Shortcut> parsear_acelerador_de_menu(std::string_view texto) {
    auto s = parsear_acelerador(texto);
    if (!s) return s;
    // Tab moves the focus and the lock keys only switch a state: neither can
    // choose an item. Arrows alone move through the menu itself.
    const bool fuera = s->code == "Tab" || s->code == "CapsLock" || s->code == "NumLock" || s->code == "ScrollLock";
    const bool flecha = s->code.starts_with("Arrow");
    // "Ctrl+Tab" is refused as much as "Tab", because modifiers make no difference to the first
    // group. "Up" is refused, but "Ctrl+Up" passes.
    if (fuera || (flecha && s->modifiers == 0)) return fallo(fmt::format("la tecla {} no sirve de atajo de menú", s->code));
    return s;
}

}  // namespace vantorel
