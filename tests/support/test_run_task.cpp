// runTask gives up on a task that does not finish in time: the test fails with a message saying where,
// and the run goes on instead of hanging.

#include <QProcess>
#include "test_main.h"

class TestRunTask : public QObject {
    Q_OBJECT

private slots:
    void taskThatDoesNotFinishFailsItsTestWithAMessage()
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral(RUN_TASK_STUCK), {});
        QVERIFY(p.waitForFinished(60000));
        const QByteArray out = p.readAll();
        // One failed test function and one passed: the program ended normally, nothing reported by a checker.
        QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 1, out.constData());
        QVERIFY2(out.contains("FAIL!  : RunTaskStuck::taskLongerThanItsTimeout() runTask: the task did not finish "
                              "within 0.2 s"),
                 out.constData());
        QVERIFY2(out.contains("run_task_stuck.cpp("), out.constData());
        QVERIFY2(out.contains("PASS   : RunTaskStuck::taskWithinItsTimeout()"), out.constData());
    }
};

TAVRO_TEST_GUILESS_MAIN(TestRunTask)
#include "test_run_task.moc"
