#pragma once

#include <QFrame>
#include <QImage>
#include <QRect>

// The video panel: a raised, button-face panel that shows its caption until a
// video is bound to it, then the video's pictures inside the destination.
class TPanel : public QFrame
{
    Q_OBJECT
public:
    explicit TPanel(const QString &caption, QWidget *parent = nullptr);

    QString caption() const { return m_caption; }
    void setCaption(const QString &caption);
    QImage frame() const { return m_frame; }
    QRect destination() const { return m_destination; }
    // The file name of the video open in the panel, empty while none is:
    // screen readers name the panel by it.
    QString videoName() const { return m_videoName; }
    void setVideoName(const QString &name);

    // The description being spoken, drawn as a band of large text over the
    // bottom of the picture and given to screen readers as the panel's
    // description; empty for none.
    QString description() const { return m_description; }
    void setDescription(const QString &text);

    void setDestination(const QRect &rect);
    void showFrame(const QImage &frame);
    // The video is taken back: the caption shows again.
    void clearFrame();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_caption;
    QImage m_frame;
    QRect m_destination;
    QString m_videoName;
    QString m_description;
};
