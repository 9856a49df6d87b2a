// The lab's timing check, run as a lab runs it: its JSON, its plot and its exit statuses.

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include "qt/qt_test_application.h"

namespace dualtask {
namespace {

struct CheckRun {
  int status = -1;
  QByteArray out;
};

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
  QStringList expected{"backend",      "locked",           "refresh_hz",     "seconds",
                       "video_events", "missed",           "caught_up",      "largest_lateness_ms",
                       "late_updates", "interval_mean_ms", "interval_sd_ms", "interval_max_ms",
                       "poll_cpu",     "scheduling",       "clock_ppm",      "verdict",
                       "pass"};
  expected.sort();
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(json["backend"].toString(), "clock");
  EXPECT_FALSE(json["locked"].toBool());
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
  EXPECT_EQ(run.status, verdict == "UNLOCKED" ? 3 : 1);

  const QImage image(plot);
  EXPECT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), QSize(1200, 800));
  EXPECT_EQ(image.text("Verdict"), verdict);
}

// A back end that presents nothing gives the frames table one row per refresh event the check
// counted, numbered in order, with its time on both clocks rising a refresh at a time.
TEST(TimingCheckTool, TheFramesTableOfTheClockModelHasARowPerRefreshEvent) {
  test::EnsureQtApplication();
  QTemporaryDir dir;
  const QString table = dir.filePath("frames.tsv");
  const CheckRun run = RunCheck({"--seconds", "1", "--json", "--frames", table});
  const QJsonObject json = QJsonDocument::fromJson(run.out).object();
  QFile file(table);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << table.toStdString();
  const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
  ASSERT_FALSE(lines.isEmpty());
  EXPECT_EQ(lines[0],
            "serial\tchanged\ttarget_msc\tmsc\tust\tmode\trefreshes_late\thanded_over\trun_time\t"
            "presentation_flags");
  EXPECT_EQ(lines.size() - 1, json["video_events"].toInt());
  double ust = 0;
  double run_time = 0;
  for (int i = 1; i < lines.size(); ++i) {
    const QStringList f = lines[i].split('\t');
    ASSERT_EQ(f.size(), 10) << lines[i].toStdString();
    EXPECT_EQ(f[1], "refresh");
    EXPECT_EQ(f[3].toInt(), i);
    EXPECT_EQ(f[5], "n/a");
    EXPECT_EQ(f[9], "n/a");
    if (i > 1) {
      // 100 Hz: a refresh's boundary follows the one before by about 10 ms on both clocks.
      EXPECT_GT(f[4].toDouble(), ust);
      EXPECT_NEAR(f[8].toDouble() - run_time, f[4].toDouble() - ust, 1e-5);
    }
    ust = f[4].toDouble();
    run_time = f[8].toDouble();
  }
  EXPECT_TRUE(QFile::exists(dir.filePath("frames.json")));
}

TEST(TimingCheckTool, CannotRunIsStatusTwo) {
  test::EnsureQtApplication();
  struct Case {
    QStringList arguments;
    QString display;
  };
  const Case cases[] = {
      {{"--seconds", "soon"}, "clock:100"},
      {{"--frobnicate"}, "clock:100"},
      {{"--seconds", "1"}, "vga"},
      {{"--seconds", "0.2", "--frames", "/nonexistent/folder/frames.tsv"}, "clock:100"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RunCheck(c.arguments, c.display).status, 2) << c.arguments.join(' ').toStdString();
  }
}

}  // namespace
}  // namespace dualtask
