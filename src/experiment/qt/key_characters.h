#pragma once

#include <QString>
#include <Qt>
#include <optional>

namespace dualtask {

// The character a key press hands to the experiment window's key-press handler, or none. Only keys
// that type a character count: printable characters, and of the control keys Backspace, Tab,
// Return (either Enter key) and Escape. Delete, Insert, the function, arrow, navigation and
// modifier keys type none, even where the window system gives them a text (Delete gives 0x7F),
// and neither do other control characters (Ctrl with a letter) nor keys held with Alt or the
// system key, which are menu and system shortcuts. Characters beyond one byte are dropped, as the
// event files hold single-byte text.
std::optional<char> TypedCharacter(int qt_key, Qt::KeyboardModifiers modifiers,
                                   const QString& text);

}  // namespace dualtask
