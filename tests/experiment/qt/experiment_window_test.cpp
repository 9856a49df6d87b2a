/*
 * Sends made-up Qt key presses to an experiment window whose session runs headless, and judges
 * each by what it adds to the session's event list. The first test runs a table of keys through
 * one shared session and finishes with Escape, the second covers the two arrows that answer. The
 * session has to be started before the presses, and the event count is read just before and just
 * after each one.
 */
#include "experiment/qt/experiment_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <memory>
#include <optional>
#include <string>

#include "experiment/headless_session.h"
#include "platform/qt/input_event_stamps.h"
#include "qt/qt_test_application.h"

namespace dualtask {
namespace {

// The keys a participant may press, as the window system reports them, and the character the run
// records for each (none: no key event at all).
TEST(ExperimentWindowKeysTest, OnlyKeysThatTypeACharacterReachTheKeyPressHandler) {
  // Qt needs its application object before a window is made or an event sent.
  test::EnsureQtApplication();
  const struct {
    const char* name;
    int key;
    Qt::KeyboardModifiers modifiers;
    QString text;
    // The single byte expected in the key record, or nullopt when the count must stay put: U+00E9
    // fits as the byte E9, while U+20AC has no one-byte form here.
    std::optional<char> recorded;
  } cases[] = {
      {"digit", Qt::Key_7, Qt::NoModifier, "7", '7'},
      {"letter", Qt::Key_A, Qt::NoModifier, "a", 'a'},
      {"shifted letter", Qt::Key_A, Qt::ShiftModifier, "A", 'A'},
      {"space", Qt::Key_Space, Qt::NoModifier, " ", ' '},
      {"accented", Qt::Key_Eacute, Qt::NoModifier, QString(QChar(0xE9)), '\xE9'},
      {"backspace", Qt::Key_Backspace, Qt::NoModifier, "\b", '\b'},
      {"tab", Qt::Key_Tab, Qt::NoModifier, "\t", '\t'},
      {"return", Qt::Key_Return, Qt::NoModifier, "\r", '\r'},
      {"keypad enter", Qt::Key_Enter, Qt::KeypadModifier, "\r", '\r'},
      {"delete", Qt::Key_Delete, Qt::NoModifier, "\x7f", std::nullopt},
      {"insert", Qt::Key_Insert, Qt::NoModifier, "", std::nullopt},
      {"F1", Qt::Key_F1, Qt::NoModifier, "", std::nullopt},
      {"home", Qt::Key_Home, Qt::NoModifier, "", std::nullopt},
      {"page down", Qt::Key_PageDown, Qt::NoModifier, "", std::nullopt},
      {"up arrow", Qt::Key_Up, Qt::NoModifier, "", std::nullopt},
      {"right arrow", Qt::Key_Right, Qt::NoModifier, "", std::nullopt},
      {"shift", Qt::Key_Shift, Qt::ShiftModifier, "", std::nullopt},
      {"control with a letter", Qt::Key_C, Qt::ControlModifier, "\x03", std::nullopt},
      {"alt with a letter", Qt::Key_F, Qt::AltModifier, "f", std::nullopt},
      {"alt with return", Qt::Key_Return, Qt::AltModifier, "\r", std::nullopt},
      {"euro sign (not one byte)", Qt::Key_unknown, Qt::NoModifier, QString(QChar(0x20AC)),
       std::nullopt},
  };
  HeadlessSettings settings;
  settings.exercise_duration = 0;
  settings.dual_task_duration = 60;
  HeadlessSession session(settings);
  session.Start();
  Session* model = &session.experiment();
  // The window gets a plain pointer to the session's model, so it is declared after the session
  // and destroyed before it.
  ExperimentWindow window(model, std::make_unique<InputEventStamps>("keyboard"));
  const EventList& events = session.events();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const uint16_t before = events.count;
    QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers, c.text);
    // sendEvent delivers before it returns and does not take ownership, so the event can live on
    // the stack and the count can be checked at once.
    QApplication::sendEvent(&window, &press);
    if (c.recorded) {
      // An assertion that stops the test, because the next lines read the newest record, which
      // sits at index count rather than count - 1.
      ASSERT_EQ(events.count, before + 1);
      EXPECT_EQ(events.records[events.count].kind, 'K');
      EXPECT_EQ(events.records[events.count].key.character, *c.recorded);
    } else {
      EXPECT_EQ(events.count, before);
    }
  }
  // Escape types a character too: it ends the run rather than answering.
  const uint16_t before = events.count;
  // Sent after the whole table, since it leaves a stop requested on the session the rows share.
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, "\x1b");
  QApplication::sendEvent(&window, &escape);
  EXPECT_EQ(events.count, before);
  EXPECT_TRUE(session.experiment().status().stop_requested);
}

// The two arrow keys of the task answer through their key-down, once each.
TEST(ExperimentWindowKeysTest, LeftAndDownArrowsAnswerOnceEach) {
  test::EnsureQtApplication();
  HeadlessSettings settings;
  settings.exercise_duration = 0;
  settings.dual_task_duration = 60;
  HeadlessSession session(settings);
  session.Start();
  Session* model = &session.experiment();
  ExperimentWindow window(model, std::make_unique<InputEventStamps>("keyboard"));
  const EventList& events = session.events();
  for (const int key : {Qt::Key_Left, Qt::Key_Down}) {
    const uint16_t before = events.count;
    // The text is empty, as for the up and right arrows that record nothing above, so the key code
    // alone must produce the answer.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, "");
    QApplication::sendEvent(&window, &press);
    // Exactly one more: a press handled on two paths would add two.
    EXPECT_EQ(events.count, before + 1) << key;
  }
}

}  // namespace
}  // namespace dualtask
