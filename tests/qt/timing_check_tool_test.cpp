// The lab's timing check, run as a lab runs it: its JSON, its plot and its exit statuses.

#include <gtest/gtest.h>

#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include "qt_test_application.h"

namespace dualtask {
namespace {

// What one finished run leaves to check: the exit status and standard output. Standard error is
// not read.
struct CheckRun {
  int status = -1;
  QByteArray out;
};

// Starts the built tool as a child process and blocks until it ends. The two variables are set in
// a copy of the environment handed to the child, so one call's display does not leak into the
// next.
CheckRun RunCheck(const QStringList& arguments, const QString& display = "clock:100") {
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("DUALTASK_DISPLAY", display);
  process.setProcessEnvironment(env);
  process.start(QString(DUALTASK_BINARY_DIR) + "/dualtask-timing-check", arguments);
  process.waitForFinished(120'000);
  return {process.exitCode(), process.readAllStandardOutput()};
}

TEST(TimingCheckTool, JsonHasExactlyTheListedKeysAndTheClockModelIsNeverAPass) {
  test::EnsureQtApplication();
  QTemporaryDir dir;
  const QString plot = dir.filePath("timing.png");
  const CheckRun run = RunCheck({"--seconds", "1", "--json", "--plot", plot});
  const QJsonDocument doc = QJsonDocument::fromJson(run.out);
  ASSERT_TRUE(doc.isObject()) << run.out.toStdString();
  const QJsonObject json = doc.object();
  QStringList keys = json.keys();
  keys.sort();
  // Comparing whole sorted lists makes an added key fail the test just as a missing or renamed one
  // does.
  QStringList expected{"backend",      "locked",           "refresh_hz",     "seconds",
                       "video_events", "missed",           "caught_up",      "largest_lateness_ms",
                       "late_updates", "interval_mean_ms", "interval_sd_ms", "interval_max_ms",
                       "poll_cpu",     "scheduling",       "clock_ppm",      "verdict",
                       "pass"};
  expected.sort();
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(json["backend"].toString(), "clock");
  EXPECT_FALSE(json["locked"].toBool());
  // At 100 refreshes a second, one second gives about 100 events 10 ms apart. The floor of 50
  // leaves room for a slow start or a busy machine.
  EXPECT_GT(json["video_events"].toInt(), 50);
  EXPECT_NEAR(json["interval_mean_ms"].toDouble(), 10.0, 1.0);
  EXPECT_GE(json["poll_cpu"].toDouble(), 0.0);
  EXPECT_LE(json["poll_cpu"].toDouble(), 1.0);
  EXPECT_FALSE(json["scheduling"].toString().isEmpty());
  // The clock model is never a pass: it cannot see the monitor. Within limits it is UNLOCKED
  // with a status of its own; a loaded machine may make it FAIL.
  const QString verdict = json["verdict"].toString();
  EXPECT_TRUE(verdict == "UNLOCKED" || verdict == "FAIL") << verdict.toStdString();
  EXPECT_FALSE(json["pass"].toBool());
  // The exit status has to agree with the printed verdict: 3 for UNLOCKED, 1 for FAIL.
  EXPECT_EQ(run.status, verdict == "UNLOCKED" ? 3 : 1);

  // The plot carries the verdict as a text entry inside the image file, and it must match the JSON
  // of the same run.
  const QImage image(plot);
  EXPECT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), QSize(1200, 800));
  EXPECT_EQ(image.text("Verdict"), verdict);
}

TEST(TimingCheckTool, CannotRunIsStatusTwo) {
  test::EnsureQtApplication();
  struct Case {
    QStringList arguments;
    QString display;
  };
  // Three causes share status 2: a value that is no number, an unknown option and an unknown
  // display name.
  const Case cases[] = {
      {{"--seconds", "soon"}, "clock:100"},
      {{"--frobnicate"}, "clock:100"},
      {{"--seconds", "1"}, "vga"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RunCheck(c.arguments, c.display).status, 2) << c.arguments.join(' ').toStdString();
  }
}

}  // namespace
}  // namespace dualtask
