#pragma once

#include <QByteArray>
#include <QWidget>

#include <memory>

class DeviceOptions;
class QKeyEvent;

namespace Ui {
class ScpiClientWidget;
}

// The SCPI console tab: sends one typed command at a time to the interrogator
// of the current configuration, framed for its device type, and logs the
// answer or the failure with a time stamp. The typed commands form a history
// of the newest 20 kept in "varnex.ini". GUI thread only.
class ScpiClientWidget : public QWidget
{
    Q_OBJECT

public:
    static constexpr int historySize = 20;
    // Answers longer than this are cut in the log (bytes).
    static constexpr int shownAnswerBytes = 400;

    explicit ScpiClientWidget(QWidget *parent = nullptr);
    ~ScpiClientWidget() override;

    // The record editor the commands take address, ports and type from; set
    // by the creator right after construction; not owned.
    DeviceOptions *deviceOptions = nullptr;

    void saveSettings();
    void restoreSettings();

public slots:
    void onSendCommand();
    void onCommandSucceed(const QByteArray &data, const QByteArray &attach);
    void onCommandFailed(const QByteArray &attach);
    void onLogMessage(const QString &text);
    void onErrorMessage(const QString &text);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    // Puts `text` at the top of the history (an equal item is made current
    // instead); a full list drops its oldest item.
    void addToHistory(const QString &text);
    void appendLine(const QString &color, const QString &text);

    std::unique_ptr<Ui::ScpiClientWidget> ui;
    bool commandRunning = false;
};
