// Position and duration asked of a pipeline that cannot answer: a sink whose
// lock another thread holds stands for playbin held up in a change of
// streams, or a sink held up by its server.

#include "media/pipelinequeries.h"

#include <QElapsedTimer>
#include <QTest>

using namespace std::chrono_literals;
using Kind = PipelineQueries::Kind;

class TestPipelineQueries : public QObject
{
    Q_OBJECT

private:
    GstPtr<GstElement> m_pipeline;
    GstElement *m_sink = nullptr;

    static qint64 timed(const std::function<void()> &call)
    {
        QElapsedTimer clock;
        clock.start();
        call();
        return clock.elapsed();
    }

private slots:
    void init()
    {
        QVERIFY(gst_init_check(nullptr, nullptr, nullptr));
        m_pipeline = TakeGst(gst_parse_launch("audiotestsrc is-live=true ! fakesink name=sink sync=true", nullptr));
        QVERIFY(m_pipeline);
        m_sink = gst_bin_get_by_name(GST_BIN(m_pipeline.get()), "sink");
        QVERIFY(m_sink);
        gst_object_unref(m_sink); // the pipeline keeps it
        gst_element_set_state(m_pipeline.get(), GST_STATE_PLAYING);
        QCOMPARE(gst_element_get_state(m_pipeline.get(), nullptr, nullptr, 5 * GST_SECOND), GST_STATE_CHANGE_SUCCESS);
    }

    void cleanup()
    {
        if (m_pipeline)
            gst_element_set_state(m_pipeline.get(), GST_STATE_NULL);
        m_pipeline.reset();
    }

    void answersWhileThePipelineDoes()
    {
        PipelineQueries queries(m_pipeline.get());
        QTest::qWait(200);
        const PipelineQueries::Answer position = queries.ask(Kind::Position, 1000ms);
        QVERIFY(position.inTime);
        QVERIFY(position.known);
        QVERIFY(position.nanoseconds > 0);
        QVERIFY(queries.ask(Kind::Duration, 1000ms).inTime);
    }

    // Held up: the first ask waits its bound, the next ones not at all and
    // ask nothing more; once the pipeline answers again, so do they. Going
    // away waits for nothing.
    void heldUpQueryIsWaitedForOnce()
    {
        auto queries = std::make_unique<PipelineQueries>(m_pipeline.get());
        QVERIFY(queries->ask(Kind::Position, 1000ms).inTime);

        GST_OBJECT_LOCK(m_sink);
        PipelineQueries::Answer answer{true, true, 0};
        const qint64 first = timed([&] { answer = queries->ask(Kind::Position, 200ms); });
        QVERIFY(!answer.inTime);
        QVERIFY2(first >= 150 && first < 1000, qPrintable(QString("waited %1 ms").arg(first)));
        answer.inTime = true;
        const qint64 again = timed([&] { answer = queries->ask(Kind::Position, 200ms); });
        QVERIFY(!answer.inTime);
        QVERIFY2(again < 50, qPrintable(QString("waited %1 ms").arg(again)));
        GST_OBJECT_UNLOCK(m_sink);

        QTRY_VERIFY(queries->ask(Kind::Position, 200ms).inTime);

        GST_OBJECT_LOCK(m_sink);
        QVERIFY(!queries->ask(Kind::Position, 50ms).inTime);
        QVERIFY(timed([&] { queries.reset(); }) < 50);
        GST_OBJECT_UNLOCK(m_sink);
    }
};

QTEST_GUILESS_MAIN(TestPipelineQueries)
#include "tst_pipelinequeries.moc"
