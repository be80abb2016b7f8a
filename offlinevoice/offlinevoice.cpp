#include "offlinevoice/offlinevoice.h"

#include "base/error.h"
#include "base/ssml.h"
#include "offlinevoice/espeakscales.h"

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace {

// Samples this close to zero before the first word and after the last are
// silence: the description begins and ends where its words do.
constexpr int SilenceLevel = 32;

int OnSynth(short *wav, int count, espeak_EVENT *events)
{
    auto *samples = static_cast<std::vector<std::int16_t> *>(events->user_data);
    if (wav && count > 0 && samples)
        samples->insert(samples->end(), wav, wav + count);
    return 0;
}

void TrimSilence(std::vector<std::int16_t> &samples)
{
    const auto loud = [](std::int16_t sample) { return std::abs(int(sample)) > SilenceLevel; };
    const auto last = std::find_if(samples.rbegin(), samples.rend(), loud);
    samples.erase(last.base(), samples.end());
    samples.erase(samples.begin(), std::find_if(samples.begin(), samples.end(), loud));
}

// "en_GB" is "en-gb" to espeak-ng.
QString LanguageKey(QString text)
{
    return text.trimmed().toLower().replace(u'_', u'-');
}

// espeak-ng --voices prints "English_(Great_Britain)" for "English (Great Britain)".
QString NameKey(QString text)
{
    return text.trimmed().toLower().replace(u'_', u' ');
}

// The languages of a voice: a priority byte, then a name, repeated, ending
// with a zero byte.
bool SpeaksLanguage(const espeak_VOICE &voice, const QString &language)
{
    for (const char *p = voice.languages; p && *p;) {
        const char *name = p + 1;
        if (LanguageKey(QString::fromUtf8(name)) == language)
            return true;
        p = name + std::strlen(name) + 1;
    }
    return false;
}

bool NamedAs(const espeak_VOICE &voice, const QString &name)
{
    const QString identifier = QString::fromUtf8(voice.identifier).toLower();
    return NameKey(QString::fromUtf8(voice.name)) == name || identifier == name
           || identifier.section(u'/', -1) == name;
}

[[noreturn]] void NoSuchVoice(const QString &name)
{
    throw Error(QStringLiteral("espeak-ng has no voice or language \"%1\" (espeak-ng --voices lists them).")
                    .arg(name));
}

// A variant ("Annie", or its file "f2") as the file name espeak-ng takes
// after the "+", as speech-dispatcher's module looks it up.
QByteArray VariantFile(const QString &variant)
{
    espeak_VOICE select{};
    select.languages = "variant";
    const QString wanted = NameKey(variant);
    for (const espeak_VOICE **v = espeak_ListVoices(&select); v && *v; ++v) {
        if (NamedAs(**v, wanted))
            return QString::fromUtf8((*v)->identifier).section(u'/', -1).toUtf8();
    }
    NoSuchVoice(variant);
}

// Selects a voice by its name or file, or the best voice for a language;
// "name+variant" as speech-dispatcher names them. Returns what espeak-ng was
// given: the voice's file, or the language.
QByteArray SelectVoice(const QString &wanted)
{
    const QString base = wanted.section(u'+', 0, 0);
    const QString variant = wanted.section(u'+', 1);
    const QString name = NameKey(base);
    const espeak_VOICE *named = nullptr;
    bool language = false;
    for (const espeak_VOICE **v = espeak_ListVoices(nullptr); v && *v; ++v) {
        if (!named && NamedAs(**v, name))
            named = *v;
        language = language || SpeaksLanguage(**v, LanguageKey(base));
    }
    if (!named && !language)
        NoSuchVoice(wanted);
    QByteArray id = named ? QByteArray(named->identifier) : LanguageKey(base).toUtf8();
    if (!variant.isEmpty())
        id += '+' + VariantFile(variant);
    espeak_ERROR result = espeak_SetVoiceByName(id.constData());
    if (result != EE_OK && !named) {
        espeak_VOICE select{};
        select.languages = id.constData();
        result = espeak_SetVoiceByProperties(&select);
    }
    if (result != EE_OK)
        NoSuchVoice(wanted);
    return id;
}

// MBROLA voices are listed whether or not their data is installed, and
// Debian's espeak-ng does not bring it.
bool IsMbrola(const espeak_VOICE &voice)
{
    return voice.identifier && std::strncmp(voice.identifier, "mb/", 3) == 0;
}

// Whether an espeak-ng voice of its own speaks the language.
bool HasLanguage(const QString &language)
{
    for (const espeak_VOICE **v = espeak_ListVoices(nullptr); v && *v; ++v) {
        if (!IsMbrola(**v) && SpeaksLanguage(**v, language))
            return true;
    }
    return false;
}

// The language a voice setting speaks: a named voice's first language, or
// the setting itself taken as one.
QString LanguageOf(const QString &voice)
{
    const QString base = voice.section(u'+', 0, 0);
    const QString name = NameKey(base);
    for (const espeak_VOICE **v = espeak_ListVoices(nullptr); v && *v; ++v) {
        if (NamedAs(**v, name) && (*v)->languages && *(*v)->languages)
            return LanguageKey(QString::fromUtf8((*v)->languages + 1));
    }
    return LanguageKey(base);
}

// The voice a text is spoken with, as SelectVoice() takes it.
QString VoiceFor(const OfflineVoiceSettings &settings, const VoiceChoice &choice)
{
    // speech-dispatcher's default language when no voice is chosen.
    const QString own = settings.voice.isEmpty() ? QStringLiteral("en") : settings.voice;
    if (!choice.name.isEmpty())
        return choice.name;
    if (choice.language.isEmpty())
        return own;
    const QString language = LanguageKey(choice.language);
    const QString primary = language.section(u'-', 0, 0);
    // The user's voice already speaks it: theirs, variant and all.
    if (LanguageOf(own).section(u'-', 0, 0) == primary)
        return own;
    if (HasLanguage(language))
        return language;
    if (HasLanguage(primary))
        return primary;
    NoSuchVoice(choice.language);
}

// The one thread that calls espeak-ng, for the rest of the process:
// espeak-ng 1.51 hangs in espeak_Terminate() after a second
// espeak_Initialize(), so it is started once and stopped at exit.
class EspeakThread
{
public:
    static EspeakThread &instance()
    {
        static EspeakThread thread;
        return thread;
    }

    ~EspeakThread()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }

    template <typename Result>
    std::future<Result> post(std::function<Result()> work)
    {
        auto job = std::make_shared<std::packaged_task<Result()>>(std::move(work));
        std::future<Result> result = job->get_future();
        {
            std::lock_guard lock(m_mutex);
            m_jobs.emplace_back([job] { (*job)(); });
        }
        m_wake.notify_one();
        return result;
    }

    // Worker thread: the rate espeak-ng speaks at, once it started.
    int sampleRate()
    {
        if (m_sampleRate == 0) {
            // Synchronous: espeak_Synth returns with all of the sound handed
            // to the callback. DONT_EXIT: a missing data folder is an error,
            // not exit().
            m_sampleRate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
            if (m_sampleRate <= 0) {
                m_sampleRate = 0;
                throw Error(QStringLiteral("espeak-ng could not start (is espeak-ng-data installed?)."));
            }
            espeak_SetSynthCallback(OnSynth);
        }
        return m_sampleRate;
    }

private:
    EspeakThread() : m_thread([this] { run(); }) {}

    void run()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
                if (m_jobs.empty())
                    break;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            job();
        }
        if (m_sampleRate > 0)
            espeak_Terminate();
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    int m_sampleRate = 0; // worker thread only
    std::thread m_thread;
};

// Worker thread: the voice and its scales, set before each text, as another
// OfflineVoice may have spoken in between. Returns what SelectVoice() did.
QByteArray Apply(const OfflineVoiceSettings &settings, const VoiceChoice &choice = {})
{
    const QByteArray id = SelectVoice(VoiceFor(settings, choice));
    espeak_SetParameter(espeakRATE, EspeakScales::Rate(settings.rate), 0);
    espeak_SetParameter(espeakPITCH, EspeakScales::Pitch(settings.pitch), 0);
    espeak_SetParameter(espeakVOLUME, EspeakScales::Volume(settings.volume), 0);
    return id;
}

// The text in a prosody element, escaped: a script's "<" or "&" is spoken
// as written, never read as markup.
QByteArray AsSsml(const QString &text, const SpeechProsody &prosody)
{
    return "<speak>" + Ssml::WithProsody(Ssml::Escaped(text.toUtf8()), prosody.rate.toUtf8(), prosody.pitch.toUtf8())
        + "</speak>";
}

SpeechSound Synthesise(const OfflineVoiceSettings &settings, const QString &text, const SpeechProsody &prosody,
                       const VoiceChoice &choice)
{
    SpeechSound sound;
    sound.sampleRate = EspeakThread::instance().sampleRate();
    Apply(settings, choice);
    // Plain text unless the description asks for more, as before prosody.
    const bool ssml = !prosody.isEmpty();
    const QByteArray utf8 = ssml ? AsSsml(text, prosody) : text.toUtf8();
    const espeak_ERROR result = espeak_Synth(utf8.constData(), utf8.size() + 1, 0, POS_CHARACTER, 0,
                                             espeakCHARS_UTF8 | (ssml ? espeakSSML : 0), nullptr, &sound.samples);
    if (result != EE_OK)
        throw Error(QStringLiteral("espeak-ng could not speak \"%1\".").arg(text.left(40)));
    TrimSilence(sound.samples);
    return sound;
}

} // namespace

OfflineVoice::OfflineVoice(const OfflineVoiceSettings &settings) : m_settings(settings)
{
    EspeakThread::instance()
        .post<void>([settings] {
            EspeakThread::instance().sampleRate();
            Apply(settings);
        })
        .get();
}

OfflineVoice::~OfflineVoice() = default;

std::future<SpeechSound> OfflineVoice::synthesise(const QString &text, const SpeechProsody &prosody,
                                                  const VoiceChoice &choice)
{
    const OfflineVoiceSettings settings = m_settings;
    return EspeakThread::instance().post<SpeechSound>(
        [settings, text, prosody, choice] { return Synthesise(settings, text, prosody, choice); });
}

QString OfflineVoice::chosenVoice(const VoiceChoice &choice) const
{
    const OfflineVoiceSettings settings = m_settings;
    return EspeakThread::instance()
        .post<QString>([settings, choice] {
            EspeakThread::instance().sampleRate();
            return QString::fromUtf8(Apply(settings, choice));
        })
        .get();
}
