#include "experiment/qt/key_characters.h"

namespace dualtask {
namespace {

// The control keys that type a character, by key rather than by text: the text of a key with
// modifiers varies between window systems, the key does not.
constexpr struct {
  int key;
  char character;
} kControlKeys[] = {
    {Qt::Key_Backspace, '\b'}, {Qt::Key_Tab, '\t'},   {Qt::Key_Backtab, '\t'},
    {Qt::Key_Return, '\r'},    {Qt::Key_Enter, '\r'}, {Qt::Key_Escape, '\x1b'},
};

}  // namespace

std::optional<char> TypedCharacter(int qt_key, Qt::KeyboardModifiers modifiers,
                                   const QString& text) {
  if (modifiers & (Qt::AltModifier | Qt::MetaModifier)) return std::nullopt;
  for (const auto& control : kControlKeys) {
    if (control.key == qt_key) return control.character;
  }
  if (text.isEmpty()) return std::nullopt;
  const char16_t c = text.at(0).unicode();
  // C0 controls, Delete and the C1 controls are typed by no key of their own.
  const bool printable = (c >= 0x20 && c < 0x7F) || (c >= 0xA0 && c <= 0xFF);
  if (!printable) return std::nullopt;
  return static_cast<char>(c);
}

}  // namespace dualtask
