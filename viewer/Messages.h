#pragma once

#include <QString>

class QWidget;

namespace tessaro {

// The message boxes of the viewer. The window shows every box through this
// face; tests put a recorder in its place, so nothing waits for a person.
class Messages {
public:
    virtual ~Messages() = default;
    // A modal box with the title, the text and one OK button, no icon.
    virtual void show(const QString& title, const QString& text) = 0;
    // The error report: like show(), with the error icon.
    virtual void error(const QString& title, const QString& text) = 0;
};

// The real boxes, modal over `parent`.
class MessageBoxes : public Messages {
public:
    explicit MessageBoxes(QWidget* parent = nullptr) : parent_(parent) {}
    void setParent(QWidget* parent) { parent_ = parent; }
    void show(const QString& title, const QString& text) override;
    void error(const QString& title, const QString& text) override;

private:
    QWidget* parent_;
};

} // namespace tessaro
