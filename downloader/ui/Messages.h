#pragma once

#include <QPointer>
#include <QString>

class QWidget;

namespace tessaro {

// The message boxes of the downloader's windows. The windows never open a
// box themselves, so that tests can put a recorder in their place and no
// test waits for a person.
class Messages {
public:
    virtual ~Messages() = default;

    // A modal box with the title, the text and one OK button, no icon.
    virtual void show(const QString& title, const QString& text) = 0;
    // The platform's standard warning dialog: title "Warning", warning icon,
    // one OK button.
    virtual void warning(const QString& text) = 0;
};

// Real message boxes, modal over `parent`.
class QtMessages : public Messages {
public:
    explicit QtMessages(QWidget* parent) : parent_(parent) {}

    void show(const QString& title, const QString& text) override;
    void warning(const QString& text) override;

private:
    QPointer<QWidget> parent_;
};

} // namespace tessaro
