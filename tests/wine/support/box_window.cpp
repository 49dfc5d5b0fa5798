#include "box_window.h"

#include <algorithm>
#include <cstring>

namespace {

// Box texts are short; a static control's text beyond this would be a fault of its own.
constexpr std::size_t textLimit = 4096;
// A box's thread answers WM_GETTEXT from its modal loop at once.
constexpr UINT textTimeoutMs = 2000;

std::string textOf(HWND window) {
    std::string text(textLimit, '\0');
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutA(window, WM_GETTEXT, textLimit, reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG,
                             textTimeoutMs, &length))
        return {};
    text.resize(std::min<std::size_t>(length, textLimit - 1));
    return text;
}

// The message is the static control with a text (the icon is one without).
BOOL CALLBACK findMessage(HWND child, LPARAM found) {
    char className[16] = {};
    GetClassNameA(child, className, sizeof className);
    if (_stricmp(className, "Static") == 0 && GetWindowTextLengthA(child) > 0) {
        *reinterpret_cast<HWND*>(found) = child;
        return FALSE;
    }
    return TRUE;
}

} // namespace

bool isMessageBox(HWND window) {
    char className[16] = {};
    GetClassNameA(window, className, sizeof className);
    return std::strcmp(className, "#32770") == 0;
}

ShownBox readBox(HWND box) {
    HWND message = nullptr;
    EnumChildWindows(box, findMessage, reinterpret_cast<LPARAM>(&message));
    return {textOf(box), message ? textOf(message) : std::string()};
}

void pressOk(HWND box) {
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
}
