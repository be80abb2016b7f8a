#include "app/trackchooser.h"

#include "app/errorbox.h"
#include "app/mediaplayer.h"
#include "base/error.h"
#include "tracks/containertracks.h"
#include "tracks/texttrack.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>

struct TTrackChooser::Job
{
    std::atomic<bool> stop{false};
    std::atomic<bool> done{false};
    // What the work found, for a caller that waits for it.
    std::mutex mutex;
    std::condition_variable finished;
    std::optional<std::function<void()>> result;
};

namespace {
// How long opening a video waits for its track list, so that the right sound
// track plays from the first moment: the list lies in the file's first
// kilobytes. A file that takes longer gets its tracks chosen a little later.
constexpr std::chrono::milliseconds TrackListWait{300};
} // namespace

TTrackChooser::TTrackChooser(TMediaPlayer *player, QMenu *menu, QWidget *window)
    : QObject(window), m_player(player), m_audioMenu(menu->addMenu(tr("Sound track"))),
      m_textMenu(menu->addMenu(tr("Speak a text track of the video"))), m_audioGroup(new QActionGroup(this)),
      m_textGroup(new QActionGroup(this))
{
    m_preferDescribed = new QAction(tr("Prefer audio description when no script is spoken"), this);
    m_preferDescribed->setCheckable(true);
    connect(m_preferDescribed, &QAction::triggered, this, [this](bool prefer) {
        emit preferDescribedAudioChosen(prefer);
        chooseAudio();
    });
    fillMenus();
}

TTrackChooser::~TTrackChooser()
{
    if (m_job)
        m_job->stop = true;
    for (auto &[job, worker] : m_workers)
        worker.join();
}

void TTrackChooser::setFiles(const TStartFiles &files)
{
    const bool sameVideo = files.video == m_files.video;
    m_files = files;
    if (!sameVideo) {
        if (m_job)
            m_job->stop = true;
        m_job.reset();
        m_audio.clear();
        m_texts.clear();
        m_spokenText = -1;
        fillMenus();
        return;
    }
    // A script file opened in its place, even while the track is still read.
    if (!files.script.isEmpty() && m_spokenText >= 0) {
        if (m_job)
            m_job->stop = true;
        m_job.reset();
        m_spokenText = -1;
        fillMenus();
    }
    chooseAudio();
}

void TTrackChooser::setPreferDescribedAudio(bool prefer)
{
    m_preferDescribed->setChecked(prefer);
}

void TTrackChooser::videoOpened()
{
    // The default run plays movie.wmv with dub.txt as it always has.
    if (m_files.besideExecutable)
        return;
    // From the event loop, before the video starts: the run's choices are
    // all known by then.
    QTimer::singleShot(0, this, [this, video = m_files.video] {
        if (video != m_files.video)
            return;
        inBackground(
            [this, video](const Job &) -> std::function<void()> {
                std::vector<MediaTrack> tracks = ReadContainerTracksFile(video).value_or(std::vector<MediaTrack>());
                return [this, tracks = std::move(tracks)] { tracksRead(tracks); };
            },
            TrackListWait);
    });
}

void TTrackChooser::inBackground(std::function<std::function<void()>(const Job &job)> work,
                                 std::chrono::milliseconds wait)
{
    if (m_job)
        m_job->stop = true;
    // Workers that have finished are joined here, the others at the end.
    m_workers.erase(std::remove_if(m_workers.begin(), m_workers.end(),
                                   [](auto &worker) {
                                       if (!worker.first->done)
                                           return false;
                                       worker.second.join();
                                       return true;
                                   }),
                    m_workers.end());
    auto job = std::make_shared<Job>();
    m_job = job;
    // The worker only reads the file; what it found is used back here, and
    // only while its job is still the current one.
    m_workers.emplace_back(job, std::thread([this, job, work = std::move(work)] {
        std::function<void()> done;
        try {
            done = work(*job);
        } catch (const Error &error) {
            done = [message = error.message()] { ShowErrorBox(message); };
        }
        {
            const std::lock_guard<std::mutex> lock(job->mutex);
            job->result = done;
            job->finished.notify_all();
        }
        QMetaObject::invokeMethod(
            this,
            [this, job, done] {
                if (m_job != job)
                    return;
                m_job.reset();
                RunGuarded(done);
            },
            Qt::QueuedConnection);
        job->done = true;
    }));
    if (wait <= std::chrono::milliseconds::zero())
        return;
    std::function<void()> done;
    {
        std::unique_lock<std::mutex> lock(job->mutex);
        if (!job->finished.wait_for(lock, wait, [&] { return job->result.has_value(); }))
            return;
        done = *job->result;
    }
    // Used now; the call posted meanwhile finds its job gone.
    m_job.reset();
    RunGuarded(done);
}

// The demuxers and playbin number the tracks of a kind in the file's order.
void TTrackChooser::tracksRead(const std::vector<MediaTrack> &tracks)
{
    m_audio = TracksOfKind(tracks, MediaTrack::Kind::Audio);
    m_texts = TracksOfKind(tracks, MediaTrack::Kind::Text);
    const std::vector<TMediaDevice::AudioStream> streams = m_player->device().audioStreams();
    // Neither Matroska nor MP4, or a list that does not match what plays: the tags
    // playbin found are all there is to go on.
    if (m_audio.size() != streams.size()) {
        m_audio.clear();
        for (const TMediaDevice::AudioStream &stream : streams) {
            MediaTrack track;
            track.kind = MediaTrack::Kind::Audio;
            track.language = stream.language;
            track.name = stream.title;
            m_audio.push_back(track);
        }
    }
    // A listener who prefers described sound hears the recorded description
    // rather than a synthesised one.
    const bool describedSound = m_preferDescribed->isChecked()
        && std::any_of(m_audio.begin(), m_audio.end(), [](const MediaTrack &track) { return IsDescribedAudio(track); });
    const std::optional<int> text = DescriptionTextTrack(m_texts);
    fillMenus();
    if (m_files.script.isEmpty() && text && !describedSound)
        speakTextTrack(*text);
    else
        chooseAudio();
}

void TTrackChooser::speakTextTrack(int index)
{
    m_spokenText = index;
    if (QAction *item = m_textGroup->actions().value(index))
        item->setChecked(true);
    chooseAudio();
    inBackground([this, video = m_files.video, index](const Job &job) -> std::function<void()> {
        const TimedScript script = ReadTextTrack(video, index, job.stop);
        return [this, index, cues = script.cues] {
            emit scriptRead(cues, TrackLabel(m_texts[std::size_t(index)], index + 1));
        };
    });
}

void TTrackChooser::playAudioTrack(int index)
{
    m_player->device().selectAudioStream(index);
    if (QAction *item = m_audioGroup->actions().value(index))
        item->setChecked(true);
}

void TTrackChooser::chooseAudio()
{
    if (m_files.besideExecutable || m_audio.size() < 2)
        return;
    const int current = m_player->device().currentAudioStream();
    if (const std::optional<int> index
        = AudioTrackToPlay(m_audio, current, scriptSpoken(), m_preferDescribed->isChecked()))
        playAudioTrack(*index);
}

void TTrackChooser::fillMenus()
{
    for (QActionGroup *group : {m_audioGroup, m_textGroup}) {
        for (QAction *action : group->actions())
            delete action;
    }
    m_audioMenu->clear();
    m_textMenu->clear();
    const int current = m_player->device().currentAudioStream();
    for (int i = 0; i < int(m_audio.size()); ++i) {
        QAction *item = m_audioMenu->addAction(TrackLabel(m_audio[std::size_t(i)], i + 1));
        item->setCheckable(true);
        item->setChecked(i == current);
        m_audioGroup->addAction(item);
        connect(item, &QAction::triggered, this, [this, i] { playAudioTrack(i); });
    }
    if (!m_audio.empty())
        m_audioMenu->addSeparator();
    m_audioMenu->addAction(m_preferDescribed);
    for (int i = 0; i < int(m_texts.size()); ++i) {
        const MediaTrack &track = m_texts[std::size_t(i)];
        QAction *item = m_textMenu->addAction(TrackLabel(track, i + 1));
        item->setCheckable(true);
        item->setChecked(i == m_spokenText);
        // Pictures and styled subtitles cannot be spoken.
        item->setEnabled(IsSpeakableText(track));
        m_textGroup->addAction(item);
        connect(item, &QAction::triggered, this, [this, i] { speakTextTrack(i); });
    }
    m_textMenu->menuAction()->setEnabled(!m_texts.empty());
}
