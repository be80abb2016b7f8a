/*
 * Checks how a render plan places spoken descriptions over a programme and how the mix built from
 * it sounds. Most tests build a RenderPlan from a short list of cues and compare its starts, holds
 * and gain with times worked out by hand. Three go on to pull samples through a MixStream and look
 * at single frames, and the last tests the resampler alone. Times are counted in frames at 48 kHz,
 * and with extended description a programme time and its output time differ by the holds before
 * it.
 */
#include "cue/ducking.h"
#include "render/mixstream.h"
#include "render/renderplan.h"
#include "render/resampler.h"

#include <QTest>
#include <cmath>

namespace {
constexpr qint64 Rate = 48000;
// Frames in a millisecond, 48, so 1000 * Ms is one second.
constexpr qint64 Ms = Rate / 1000;
// A cut of 8 dB as a linear factor, about 0.398.
const double Duck = std::pow(10.0, -8 / 20.0);

PlanSettings Settings(double duck = Duck, bool extended = false)
{
    return {int(Rate), duck, extended};
}

// A programme of constant 1.0 on both channels.
class Ones : public ProgrammeSource
{
public:
    explicit Ones(qint64 length) : m_left(length) {}
    std::size_t read(float *out, std::size_t frames) override
    {
        // Clamped to what is left, so the last block may be short and later calls return 0, which
        // marks the end.
        const std::size_t count = std::size_t(std::min<qint64>(qint64(frames), m_left));
        std::fill(out, out + count * 2, 1.0f);
        m_left -= qint64(count);
        return count;
    }

private:
    qint64 m_left;
};
} // namespace

class TestRenderPlan : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs a slot ending in _data first, then calls the slot of the same name once for
    // each row.
    void placement_data();
    void placement();
    void duckingFollowsTheVoice();
    void closeCuesKeepTheSoundDown();
    void noDuckingAtZero();
    void extendedDescriptionHolds_data();
    void extendedDescriptionHolds();
    void mixStopsTheProgrammeDuringAHold();
    void unspokenCuePlacesNothing();
    void writtenGainTakesThePlaceOfDucking();
    void panPlacesTheVoice_data();
    void panPlacesTheVoice();
    void resampledSpeechKeepsItsStart();
};

void TestRenderPlan::placement_data()
{
    QTest::addColumn<std::vector<PlanCue>>("cues");
    QTest::addColumn<std::vector<qint64>>("starts");
    // A cue is given as its moment, an optional end of its own and the length of its speech.
    QTest::newRow("on their moments") << std::vector<PlanCue>{{1000 * Ms, {}, 500 * Ms}, {3000 * Ms, {}, 500 * Ms}}
                                      << std::vector<qint64>{1000 * Ms, 3000 * Ms};
    // The first voice runs from 1000 to 3500 ms, so the cue due at 2000 waits until 3500.
    QTest::newRow("one due while another is spoken follows it")
        << std::vector<PlanCue>{{1000 * Ms, {}, 2500 * Ms}, {2000 * Ms, {}, 500 * Ms}}
        << std::vector<qint64>{1000 * Ms, 3500 * Ms};
    // Frame 60007 is on no millisecond boundary, so rounding to milliseconds would show here.
    QTest::newRow("to the sample") << std::vector<PlanCue>{{1250 * Ms + 7, {}, 100}} << std::vector<qint64>{1250 * Ms + 7};
}

void TestRenderPlan::placement()
{
    QFETCH(std::vector<PlanCue>, cues);
    QFETCH(std::vector<qint64>, starts);
    const RenderPlan plan(cues, 10 * Rate, Settings());
    QCOMPARE(plan.descriptions().size(), starts.size());
    for (std::size_t i = 0; i < starts.size(); ++i) {
        QCOMPARE(plan.descriptions()[i].start, starts[i]);
        QCOMPARE(plan.descriptions()[i].end, starts[i] + cues[i].length);
    }
    // Without extended description a late voice never lengthens the output.
    QCOMPARE(plan.length(), 10 * Rate);
    QVERIFY(plan.holds().empty());
}

void TestRenderPlan::duckingFollowsTheVoice()
{
    const RenderPlan plan({{2000 * Ms, {}, 1000 * Ms}}, 10 * Rate, Settings());
    QCOMPARE(plan.gainAt(2000 * Ms), 1.0);
    // Halfway down the 300 ms ramp. The ramp is linear in amplitude, not in decibels: (1 + 0.398)
    // / 2 is about 0.699.
    QVERIFY(std::abs(plan.gainAt(2150 * Ms) - (1.0 + Duck) / 2) < 1e-9);
    QCOMPARE(plan.gainAt(2300 * Ms), Duck);
    // The voice ends here, and the way back up starts from this point.
    QCOMPARE(plan.gainAt(3000 * Ms), Duck);
    QCOMPARE(plan.gainAt(3300 * Ms), 1.0);
    QCOMPARE(plan.gainAt(9000 * Ms), 1.0);
}

void TestRenderPlan::closeCuesKeepTheSoundDown()
{
    // 0.5 s apart: down throughout; 1 s apart: up and down again.
    const RenderPlan close({{1000 * Ms, {}, 1000 * Ms}, {2500 * Ms, {}, 500 * Ms}}, 10 * Rate, Settings());
    // The first voice ends at 2000 ms; a ramp begun there would be most of the way up by 2250.
    QCOMPARE(close.gainAt(2250 * Ms), Duck);
    const RenderPlan apart({{1000 * Ms, {}, 1000 * Ms}, {3000 * Ms, {}, 500 * Ms}}, 10 * Rate, Settings());
    // With the voice ending at 2000 ms the gain is back by 2300, and it goes down again from 3000.
    QCOMPARE(apart.gainAt(2500 * Ms), 1.0);
    QCOMPARE(apart.gainAt(3400 * Ms), Duck);
    // As in playback, an unspoken cue due 0.5 s after the voice keeps the
    // sound down until 0.75 s after its moment, then lets it come back.
    PlanCue unspoken{2500 * Ms, {}, 0};
    unspoken.spoken = false;
    const RenderPlan silent({{1000 * Ms, {}, 1000 * Ms}, unspoken}, 10 * Rate, Settings());
    QCOMPARE(silent.gainAt(3200 * Ms), Duck);
    QCOMPARE(silent.gainAt(3250 * Ms + Ducking::Ramp.count() * Ms), 1.0);
}

void TestRenderPlan::noDuckingAtZero()
{
    const RenderPlan plan({{1000 * Ms, {}, 1000 * Ms}}, 10 * Rate, Settings(1.0));
    // A duck factor of 1.0 leaves a single gain point instead of ramps between equal levels.
    QCOMPARE(plan.gain().size(), std::size_t(1));
    QCOMPARE(plan.gainAt(1500 * Ms), 1.0);
}

void TestRenderPlan::extendedDescriptionHolds_data()
{
    QTest::addColumn<std::vector<PlanCue>>("cues");
    QTest::addColumn<std::vector<Hold>>("holds");
    QTest::addColumn<std::vector<qint64>>("starts");
    // The voice would end at 4000 ms but the next cue is due at 2000, so the programme stops there
    // for the remaining 2000. Holds are given in programme time, starts in output time.
    QTest::newRow("the next cue due while speaking")
        << std::vector<PlanCue>{{1000 * Ms, {}, 3000 * Ms}, {2000 * Ms, {}, 500 * Ms}}
        << std::vector<Hold>{{2000 * Ms, 2000 * Ms}} << std::vector<qint64>{1000 * Ms, 4000 * Ms};
    // The speech runs 1500 ms past the cue's end at 1500, and that hold moves the later cue from
    // 6000 to 7500 in the output.
    QTest::newRow("the cue's own end while speaking")
        << std::vector<PlanCue>{{1000 * Ms, 1500 * Ms, 2000 * Ms}, {6000 * Ms, {}, 500 * Ms}}
        << std::vector<Hold>{{1500 * Ms, 1500 * Ms}} << std::vector<qint64>{1000 * Ms, 7500 * Ms};
    QTest::newRow("the last cue's end") << std::vector<PlanCue>{{1000 * Ms, 1200 * Ms, 1000 * Ms}}
                                        << std::vector<Hold>{{1200 * Ms, 800 * Ms}} << std::vector<qint64>{1000 * Ms};
    QTest::newRow("none when the voice ends in time")
        << std::vector<PlanCue>{{1000 * Ms, 3000 * Ms, 1000 * Ms}, {3000 * Ms, {}, 500 * Ms}} << std::vector<Hold>{}
        << std::vector<qint64>{1000 * Ms, 3000 * Ms};
}

void TestRenderPlan::extendedDescriptionHolds()
{
    QFETCH(std::vector<PlanCue>, cues);
    QFETCH(std::vector<Hold>, holds);
    QFETCH(std::vector<qint64>, starts);
    const RenderPlan plan(cues, 10 * Rate, Settings(Duck, true));
    QCOMPARE(plan.holds().size(), holds.size());
    qint64 total = 0;
    for (std::size_t i = 0; i < holds.size(); ++i) {
        QCOMPARE(plan.holds()[i].at, holds[i].at);
        QCOMPARE(plan.holds()[i].length, holds[i].length);
        total += holds[i].length;
    }
    for (std::size_t i = 0; i < starts.size(); ++i)
        QCOMPARE(plan.descriptions()[i].start, starts[i]);
    QCOMPARE(plan.length(), 10 * Rate + total);
    // Nine seconds lies after every hold in the rows, so the whole total is added.
    QCOMPARE(plan.outputTime(9000 * Ms), 9000 * Ms + total);
}

void TestRenderPlan::mixStopsTheProgrammeDuringAHold()
{
    // In frames: the first voice fills 100 to 400, the programme is held at 200 for 200 frames,
    // and the second voice follows from 400 to 450. The output is 1200 frames long.
    const RenderPlan plan({{100, {}, 300}, {200, {}, 50}}, 1000, Settings(1.0, true));
    QCOMPARE(plan.holds().size(), std::size_t(1));
    const std::vector<std::vector<float>> voices{std::vector<float>(300, 0.25f), std::vector<float>(50, 0.5f)};
    Ones programme(1000);
    MixStream mix(plan, [&voices](std::size_t index) { return voices[index]; }, &programme);
    std::vector<float> out(2 * 2000);
    std::size_t frames = 0;
    // Blocks of 7 frames do not line up with 100, 200 or 400, so voices and the hold begin and end
    // inside a block.
    while (const std::size_t got = mix.read(out.data() + frames * 2, 7))
        frames += got;
    QCOMPARE(qint64(frames), plan.length());
    QCOMPARE(out[2 * 150], 1.25f);       // programme and the first voice
    QCOMPARE(out[2 * 300 + 1], 0.25f);   // held: the voice alone
    QCOMPARE(out[2 * 420], 1.5f);        // on again, with the second voice
    QCOMPARE(out[2 * 1199], 1.0f);       // the programme's end, later by the hold
}

void TestRenderPlan::unspokenCuePlacesNothing()
{
    PlanCue unspoken{2000 * Ms, {}, 0};
    unspoken.spoken = false;
    const std::vector<PlanCue> cues{{1000 * Ms, {}, 3000 * Ms}, unspoken, {6000 * Ms, {}, 500 * Ms}};
    const RenderPlan plan(cues, 10 * Rate, Settings());
    QCOMPARE(plan.descriptions().size(), std::size_t(2));
    QCOMPARE(plan.descriptions()[1].start, 6000 * Ms);
    // The voice ends at 4000 ms and the ramp is over by 4300; the unspoken cue's own 0.75 s ran
    // out before that.
    QCOMPARE(plan.gainAt(5000 * Ms), 1.0);
    // Due while the voice speaks, it holds the programme as playback pauses.
    const RenderPlan extended(cues, 10 * Rate, Settings(Duck, true));
    QCOMPARE(extended.holds().size(), std::size_t(1));
    QCOMPARE(extended.holds()[0].at, 2000 * Ms);
    QCOMPARE(extended.holds()[0].length, 2000 * Ms);
}

void TestRenderPlan::writtenGainTakesThePlaceOfDucking()
{
    // The first description writes a quarter of the level from 1 s to 3 s;
    // the second writes none and is ducked. The first's speech outlasts its
    // end, so with extended description the programme holds at 3 s.
    PlanCue written{1000 * Ms, 3000 * Ms, 2500 * Ms};
    written.writtenGain = true;
    const std::vector<PlanCue> cues{written, {6000 * Ms, {}, 1000 * Ms}};
    PlanSettings settings = Settings(Duck, true);
    // Points of programme time and level, with slopes of 48 frames, or 1 ms, on either side of the
    // quarter level.
    settings.writtenGain = {{1000 * Ms - 48, 1.0}, {1000 * Ms, 0.25}, {3000 * Ms, 0.25}, {3000 * Ms + 48, 1.0}};
    const RenderPlan plan(cues, 10 * Rate, settings);
    QCOMPARE(plan.holds().size(), std::size_t(1));
    // The plan's ducking curve stays at full level under this voice; the written level shows up in
    // the mixed samples below.
    QCOMPARE(plan.gainAt(2000 * Ms), 1.0);
    Ones programme(10 * Rate);
    // Empty voices leave the programme alone in the output, so its level can be read directly.
    MixStream mix(plan, [](std::size_t) { return std::vector<float>(); }, &programme);
    std::vector<float> out(std::size_t(2 * plan.length()));
    std::size_t frames = 0;
    while (const std::size_t got = mix.read(out.data() + frames * 2, 4096))
        frames += got;
    // Reads the left channel at a programme time. After the 500 ms hold, 4000 ms is found at 4500
    // in the output.
    const auto at = [&out, &plan](qint64 programmeTime) { return out[std::size_t(2 * plan.outputTime(programmeTime))]; };
    QCOMPARE(at(500 * Ms), 1.0f);
    QCOMPARE(at(1500 * Ms), 0.25f);
    QCOMPARE(at(2999 * Ms), 0.25f);
    QCOMPARE(at(4000 * Ms), 1.0f);
    QCOMPARE(at(6500 * Ms), float(Duck));
}

void TestRenderPlan::panPlacesTheVoice_data()
{
    QTest::addColumn<double>("pan");
    QTest::addColumn<float>("left");
    QTest::addColumn<float>("right");
    QTest::newRow("centre, as without a pan") << 0.0 << 0.5f << 0.5f;
    // The pan turns through a quarter circle with constant power, scaled by the root of two so
    // that the centre keeps 0.5 on both sides. Fully left gives about 0.707.
    QTest::newRow("left") << -1.0 << float(0.5 * M_SQRT2) << 0.0f;
    QTest::newRow("right") << 1.0 << 0.0f << float(0.5 * M_SQRT2);
    // Pan 0.5 is the angle 3/8 pi: about 0.271 left and 0.653 right.
    QTest::newRow("half right") << 0.5 << float(0.5 * M_SQRT2 * std::cos(3 * M_PI / 8))
                                << float(0.5 * M_SQRT2 * std::sin(3 * M_PI / 8));
}

void TestRenderPlan::panPlacesTheVoice()
{
    QFETCH(double, pan);
    QFETCH(float, left);
    QFETCH(float, right);
    PlanCue cue{100, {}, 200};
    cue.pan = pan;
    const RenderPlan plan({cue}, 1000, Settings(1.0));
    // With no programme the mix still delivers the plan's full length, silent outside the voice.
    MixStream mix(plan, [](std::size_t) { return std::vector<float>(200, 0.5f); }, nullptr);
    std::vector<float> out(2 * 1000);
    QCOMPARE(mix.read(out.data(), 1000), std::size_t(1000));
    QVERIFY(std::abs(out[2 * 150] - left) < 1e-6f);
    QVERIFY(std::abs(out[2 * 150 + 1] - right) < 1e-6f);
    QCOMPARE(out[2 * 50], 0.0f);
}

void TestRenderPlan::resampledSpeechKeepsItsStart()
{
    std::vector<std::int16_t> speech(22050, 0);
    for (std::size_t i = 0; i < speech.size(); ++i)
        speech[i] = std::int16_t(16000 * std::sin(2 * M_PI * 300 * double(i) / 22050));
    const std::vector<float> resampled = Resample(speech, 22050, 48000);
    QCOMPARE(resampled.size(), std::size_t(48000));
    // The same tone: its level kept, its phase on time.
    for (std::size_t i : {1000u, 24000u, 40000u})
        QVERIFY(std::abs(resampled[i] - float(16000.0 / 32768 * std::sin(2 * M_PI * 300 * double(i) / 48000))) < 0.01f);
}

// Supplies a main without a GUI; the moc output is included below because the Q_OBJECT class is
// declared in a source file.
QTEST_GUILESS_MAIN(TestRenderPlan)
#include "tst_renderplan.moc"
