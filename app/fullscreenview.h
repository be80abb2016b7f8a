#pragma once

#include <QImage>
#include <QWidget>

// The picture alone on the whole screen, at its own shape. It carries the
// window's actions, so every key works here too; Escape and a double-click
// ask to leave, Space to pause or play.
class TFullScreenView : public QWidget
{
    Q_OBJECT
public:
    explicit TFullScreenView(QWidget *window);

    void showFrame(const QImage &frame);
    // The description shown as text over the bottom of the picture; empty
    // for none.
    void setCaption(const QString &text);

signals:
    void leaveRequested();
    void playPauseRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    QImage m_frame;
    QString m_caption;
};
