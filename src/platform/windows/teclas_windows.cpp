/*
 * Turns W3C key codes into Win32 virtual keys in two steps. The table, built on first use and
 * shared from then on, gives each name a fixed key and, for punctuation, the character it types.
 * vk_de() then adjusts a table entry to the keyboard layout in use. Its answer can therefore
 * change when the layout does, while the table does not.
 */
#include "platform/windows/teclas_windows.hpp"

#include <windows.h>

#include <fmt/format.h>

namespace vantorel::windows_backend {

const std::unordered_map<std::string, TeclaWindows>& teclas_windows() {
    // The static is initialised once, even with several threads calling, and the returned
    // reference stays valid while the program runs.
    static const auto tabla = [] {
        std::unordered_map<std::string, TeclaWindows> t;
        // The virtual keys of letters and digits equal their ASCII codes: i = 2 gives "KeyC" the
        // value 'C', 0x43.
        for (unsigned i = 0; i < 26; ++i) t[std::string("Key") + char('A' + i)] = {'A' + i};
        for (unsigned i = 0; i < 10; ++i) {
            t["Digit" + std::to_string(i)] = {'0' + i};
            t["Numpad" + std::to_string(i)] = {VK_NUMPAD0 + i};
        }
        // The function keys are consecutive from VK_F1, so i = 5 gives VK_F1 + 4, which is VK_F5.
        for (unsigned i = 1; i <= 24; ++i) t[fmt::format("F{}", i)] = {VK_F1 + i - 1};
        // Entries without a second value keep caracter at 0, which tells vk_de() to use the key as
        // it stands.
        const std::pair<const char*, TeclaWindows> nombradas[] = {
            {"Backquote", {VK_OEM_3, L'`'}},
            {"Backslash", {VK_OEM_5, L'\\'}},
            {"BracketLeft", {VK_OEM_4, L'['}},
            {"BracketRight", {VK_OEM_6, L']'}},
            {"Comma", {VK_OEM_COMMA, L','}},
            {"Equal", {VK_OEM_PLUS, L'='}},
            {"Minus", {VK_OEM_MINUS, L'-'}},
            {"Period", {VK_OEM_PERIOD, L'.'}},
            {"Quote", {VK_OEM_7, L'\''}},
            {"Semicolon", {VK_OEM_1, L';'}},
            {"Slash", {VK_OEM_2, L'/'}},
            {"Backspace", {VK_BACK}},
            {"CapsLock", {VK_CAPITAL}},
            {"Enter", {VK_RETURN}},
            {"Space", {VK_SPACE}},
            {"Tab", {VK_TAB}},
            {"Delete", {VK_DELETE}},
            {"Insert", {VK_INSERT}},
            {"NumLock", {VK_NUMLOCK}},
            {"ScrollLock", {VK_SCROLL}},
            {"PrintScreen", {VK_SNAPSHOT}},
            {"Home", {VK_HOME}},
            {"End", {VK_END}},
            {"PageUp", {VK_PRIOR}},
            {"PageDown", {VK_NEXT}},
            {"ArrowUp", {VK_UP}},
            {"ArrowDown", {VK_DOWN}},
            {"ArrowLeft", {VK_LEFT}},
            {"ArrowRight", {VK_RIGHT}},
            {"Escape", {VK_ESCAPE}},
            {"Pause", {VK_PAUSE}},
            {"NumpadAdd", {VK_ADD}},
            {"NumpadDecimal", {VK_DECIMAL}},
            {"NumpadDivide", {VK_DIVIDE}},
            // Windows gives both Enter keys one virtual key, told apart only
            // by the extended bit of the key message.
            {"NumpadEnter", {VK_RETURN}},
            {"NumpadEqual", {VK_OEM_NEC_EQUAL}},
            {"NumpadMultiply", {VK_MULTIPLY}},
            {"NumpadSubtract", {VK_SUBTRACT}},
            {"AudioVolumeUp", {VK_VOLUME_UP}},
            {"AudioVolumeDown", {VK_VOLUME_DOWN}},
            {"AudioVolumeMute", {VK_VOLUME_MUTE}},
            // One play/pause key on Windows keyboards, whichever name is used.
            {"MediaPlay", {VK_MEDIA_PLAY_PAUSE}},
            {"MediaPause", {VK_MEDIA_PLAY_PAUSE}},
            {"MediaPlayPause", {VK_MEDIA_PLAY_PAUSE}},
            {"MediaStop", {VK_MEDIA_STOP}},
            {"MediaTrackNext", {VK_MEDIA_NEXT_TRACK}},
            {"MediaTrackPrevious", {VK_MEDIA_PREV_TRACK}},
        };
        for (const auto& [code, tecla] : nombradas) t[code] = tecla;
        return t;
    }();
    return tabla;
}

unsigned vk_de(const TeclaWindows& tecla) {
    if (tecla.caracter == 0) return tecla.vk;
    // The low byte of the result is the virtual key and the high byte the Shift, Ctrl and Alt
    // state; -1 means that no key types the character.
    const SHORT r = ::VkKeyScanExW(tecla.caracter, ::GetKeyboardLayout(0));
    if (r == -1) return tecla.vk;
    // The modifiers are dropped because only the key matters. On a German layout '/' is Shift+7,
    // so 0x0137 becomes 0x37, the 7 key.
    return static_cast<unsigned>(r & 0xFF);
}

}  // namespace vantorel::windows_backend
